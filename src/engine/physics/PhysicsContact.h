#pragma once

#include <functional>

#include "engine/base/Event.h"
#include "engine/base/EventListener.h"
#include "engine/math/Vec2.h"

struct cpArbiter;

namespace cocos2d {

class PhysicsBody;
class PhysicsShape;
class PhysicsWorld;
class Scene;

// Where two shapes touch: up to POINT_MAX points and the contact normal.
struct PhysicsContactData
{
    static constexpr int POINT_MAX = 4;
    Vec2 points[POINT_MAX];
    int count = 0;
    Vec2 normal;
};

// The event of one touching pair, dispatched once per phase.
class PhysicsContact : public EventCustom
{
public:
    static const char* const EVENT_NAME; // "PhysicsContactEvent"

    enum class EventCode
    {
        NONE,
        BEGIN,
        PRESOLVE,
        POSTSOLVE,
        SEPARATE
    };

    PhysicsShape* getShapeA() const { return _shapeA; }
    PhysicsShape* getShapeB() const { return _shapeB; }
    // Null before the begin phase filled it.
    const PhysicsContactData* getContactData() const { return _hasData ? &_contactData : nullptr; }
    const PhysicsContactData* getPreContactData() const { return _hasPreData ? &_preContactData : nullptr; }
    EventCode getEventCode() const { return _eventCode; }
    bool getResult() const { return _result; }
    void setResult(bool result) { _result = result; }

    // --- used by the world ---
    PhysicsContact(PhysicsShape* a, PhysicsShape* b);
    void setEventCode(EventCode code) { _eventCode = code; }
    void setArbiter(cpArbiter* arbiter) { _arbiter = arbiter; }
    cpArbiter* getArbiter() const { return _arbiter; }
    void generateContactData();
    // The scene whose world the shapes touch in; null for a contact of no world.
    void setScene(const Scene* scene) { _scene = scene; }
    const Scene* getScene() const { return _scene; }

private:
    PhysicsShape* _shapeA;
    PhysicsShape* _shapeB;
    cpArbiter* _arbiter = nullptr;
    const Scene* _scene = nullptr;
    EventCode _eventCode = EventCode::NONE;
    PhysicsContactData _contactData;
    PhysicsContactData _preContactData;
    bool _hasData = false;
    bool _hasPreData = false;
    bool _result = true;
};

// What a pre-solve handler may change for this step.
class PhysicsContactPreSolve
{
public:
    explicit PhysicsContactPreSolve(cpArbiter* arbiter) : _arbiter(arbiter) {}
    float getRestitution() const;
    float getFriction() const;
    Vec2 getSurfaceVelocity() const;
    void setRestitution(float restitution);
    void setFriction(float friction);
    void setSurfaceVelocity(const Vec2& velocity);
    // Ignores the pair until they separate.
    void ignore();

private:
    cpArbiter* _arbiter;
};

class PhysicsContactPostSolve
{
public:
    explicit PhysicsContactPostSolve(cpArbiter* arbiter) : _arbiter(arbiter) {}
    float getRestitution() const;
    float getFriction() const;
    Vec2 getSurfaceVelocity() const;

private:
    cpArbiter* _arbiter;
};

// Receives the contact events whose shapes pass `hitTest`.
class EventListenerPhysicsContact : public EventListenerCustom
{
public:
    static EventListenerPhysicsContact* create();

    virtual bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB);
    bool checkAvailable() override { return true; }
    EventListenerPhysicsContact* clone() override;
    // A listener on a node hears the contacts of its own scene's world only
    // (two scenes run during a transition); one without a node hears all.
    bool hearsContactsOf(const Scene* scene) const;

    std::function<bool(PhysicsContact& contact)> onContactBegin;
    std::function<bool(PhysicsContact& contact, PhysicsContactPreSolve& solve)> onContactPreSolve;
    std::function<void(PhysicsContact& contact, const PhysicsContactPostSolve& solve)> onContactPostSolve;
    std::function<void(PhysicsContact& contact)> onContactSeparate;

protected:
    EventListenerPhysicsContact() = default;
    bool init();
    void onEvent(EventCustom* event);
    void copyCallbacksTo(EventListenerPhysicsContact* other) const;
};

class EventListenerPhysicsContactWithBodies : public EventListenerPhysicsContact
{
public:
    static EventListenerPhysicsContactWithBodies* create(PhysicsBody* bodyA, PhysicsBody* bodyB);
    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;
    EventListenerPhysicsContactWithBodies* clone() override;

protected:
    PhysicsBody* _a = nullptr;
    PhysicsBody* _b = nullptr;
};

class EventListenerPhysicsContactWithShapes : public EventListenerPhysicsContact
{
public:
    static EventListenerPhysicsContactWithShapes* create(PhysicsShape* shapeA, PhysicsShape* shapeB);
    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;
    EventListenerPhysicsContactWithShapes* clone() override;

protected:
    PhysicsShape* _a = nullptr;
    PhysicsShape* _b = nullptr;
};

class EventListenerPhysicsContactWithGroup : public EventListenerPhysicsContact
{
public:
    static EventListenerPhysicsContactWithGroup* create(int group);
    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;
    EventListenerPhysicsContactWithGroup* clone() override;

protected:
    int _group = 0;
};

} // namespace cocos2d
