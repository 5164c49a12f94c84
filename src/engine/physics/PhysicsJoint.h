#pragma once

#include <vector>

#include "engine/math/Vec2.h"

struct cpConstraint;

namespace cocos2d {

class PhysicsBody;
class PhysicsWorld;

// Told of every joint and world the engine deletes, with its address, so
// that what a script holds of it stops reaching it. One observer: the
// script host's (null for none).
using PhysicsDeleteObserver = void (*)(void* object);
void setPhysicsDeleteObserver(PhysicsDeleteObserver observer);
void notifyPhysicsDeleted(void* object);

// A constraint between two bodies. Made by `construct`; its chipmunk
// constraints are made when a world takes it (the anchors are in the bodies'
// local spaces, pivots in world space at that moment). Not reference
// counted: the world deletes the joints it removes with `destroy`. Values
// chipmunk cannot take (no finite number, a gear ratio of 0, a negative
// force, a groove of no length) are refused with a log line, by the
// setters and by `construct`, which then makes no joint.
class PhysicsJoint
{
public:
    virtual ~PhysicsJoint();

    PhysicsBody* getBodyA() const { return _bodyA; }
    PhysicsBody* getBodyB() const { return _bodyB; }
    PhysicsWorld* getWorld() const { return _world; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    bool isEnabled() const { return _enable; }
    void setEnable(bool enable);
    bool isCollisionEnabled() const { return _collisionEnable; }
    void setCollisionEnable(bool enable);
    void removeFormWorld();
    void setMaxForce(float force);
    float getMaxForce() const { return _maxForce; }

    virtual bool createConstraints() = 0;

    // --- used by the world ---
    const std::vector<cpConstraint*>& getCPConstraints() const { return _cpConstraints; }
    void setWorld(PhysicsWorld* world) { _world = world; }
    bool hasConstraints() const { return !_cpConstraints.empty(); }
    // Deleted as far as anyone can tell (off its bodies, forgotten by the
    // world's queue and by scripts) while its memory waits for the walks
    // that may still hold it to end (PhysicsWorld::deleteJoint).
    void retire();
    bool isRetired() const { return _retired; }

protected:
    PhysicsJoint() = default;
    bool init(PhysicsBody* a, PhysicsBody* b);
    void adopt(cpConstraint* constraint);
    // Finishes `construct`: null (and the joint deleted) when init failed.
    template <typename J>
    static J* finish(J* joint, bool ok)
    {
        if (ok)
            return joint;
        delete joint;
        return nullptr;
    }

    PhysicsBody* _bodyA = nullptr;
    PhysicsBody* _bodyB = nullptr;
    PhysicsWorld* _world = nullptr;
    PhysicsWorld* _disabledIn = nullptr; // the world a disabled joint returns to
    std::vector<cpConstraint*> _cpConstraints;
    int _tag = 0;
    bool _enable = true;
    bool _retired = false;
    bool _collisionEnable = true;
    float _maxForce = 0.0f;
};

class PhysicsJointFixed : public PhysicsJoint
{
public:
    static PhysicsJointFixed* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr);
    bool createConstraints() override;

protected:
    Vec2 _anchr;
};

class PhysicsJointLimit : public PhysicsJoint
{
public:
    static PhysicsJointLimit* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);
    static PhysicsJointLimit* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2,
                                        float min, float max);
    bool createConstraints() override;
    Vec2 getAnchr1() const;
    void setAnchr1(const Vec2& anchr1);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr2);
    float getMin() const;
    void setMin(float min);
    float getMax() const;
    void setMax(float max);

protected:
    Vec2 _anchr1, _anchr2;
    float _min = 0.0f, _max = 0.0f;
    bool _distanceLimits = true;
};

class PhysicsJointPin : public PhysicsJoint
{
public:
    static PhysicsJointPin* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& pivot);
    static PhysicsJointPin* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);
    bool createConstraints() override;

protected:
    Vec2 _anchr1, _anchr2;
    bool _useSpecificAnchr = false;
};

class PhysicsJointDistance : public PhysicsJoint
{
public:
    static PhysicsJointDistance* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);
    bool createConstraints() override;
    float getDistance() const;
    void setDistance(float distance);

protected:
    Vec2 _anchr1, _anchr2;
};

class PhysicsJointSpring : public PhysicsJoint
{
public:
    static PhysicsJointSpring* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2,
                                         float stiffness, float damping);
    bool createConstraints() override;
    Vec2 getAnchr1() const;
    void setAnchr1(const Vec2& anchr1);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr2);
    float getRestLength() const;
    void setRestLength(float restLength);
    float getStiffness() const;
    void setStiffness(float stiffness);
    float getDamping() const;
    void setDamping(float damping);

protected:
    Vec2 _anchr1, _anchr2;
    float _stiffness = 0.0f, _damping = 0.0f, _restLength = -1.0f;
};

class PhysicsJointGroove : public PhysicsJoint
{
public:
    static PhysicsJointGroove* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& grooveA, const Vec2& grooveB,
                                         const Vec2& anchr2);
    bool createConstraints() override;
    Vec2 getGrooveA() const;
    void setGrooveA(const Vec2& grooveA);
    Vec2 getGrooveB() const;
    void setGrooveB(const Vec2& grooveB);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr2);

protected:
    Vec2 _grooveA, _grooveB, _anchr2;
};

class PhysicsJointRotarySpring : public PhysicsJoint
{
public:
    static PhysicsJointRotarySpring* construct(PhysicsBody* a, PhysicsBody* b, float stiffness, float damping);
    bool createConstraints() override;
    float getRestAngle() const;
    void setRestAngle(float restAngle);
    float getStiffness() const;
    void setStiffness(float stiffness);
    float getDamping() const;
    void setDamping(float damping);

protected:
    float _stiffness = 0.0f, _damping = 0.0f, _restAngle = 0.0f;
    bool _restAngleSet = false;
};

class PhysicsJointRotaryLimit : public PhysicsJoint
{
public:
    static PhysicsJointRotaryLimit* construct(PhysicsBody* a, PhysicsBody* b);
    static PhysicsJointRotaryLimit* construct(PhysicsBody* a, PhysicsBody* b, float min, float max);
    bool createConstraints() override;
    float getMin() const;
    void setMin(float min);
    float getMax() const;
    void setMax(float max);

protected:
    float _min = 0.0f, _max = 0.0f;
};

class PhysicsJointRatchet : public PhysicsJoint
{
public:
    static PhysicsJointRatchet* construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratchet);
    bool createConstraints() override;
    float getAngle() const;
    void setAngle(float angle);
    float getPhase() const;
    void setPhase(float phase);
    float getRatchet() const;
    void setRatchet(float ratchet);

protected:
    float _phase = 0.0f, _ratchet = 0.0f, _angle = 0.0f;
};

class PhysicsJointGear : public PhysicsJoint
{
public:
    static PhysicsJointGear* construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratio);
    bool createConstraints() override;
    float getPhase() const;
    void setPhase(float phase);
    float getRatio() const;
    void setRatio(float ratio);

protected:
    float _phase = 0.0f, _ratio = 1.0f;
};

class PhysicsJointMotor : public PhysicsJoint
{
public:
    static PhysicsJointMotor* construct(PhysicsBody* a, PhysicsBody* b, float rate);
    bool createConstraints() override;
    float getRate() const;
    void setRate(float rate);

protected:
    float _rate = 0.0f;
};

} // namespace cocos2d
