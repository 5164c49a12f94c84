#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "engine/base/Vector.h"
#include "engine/math/Geometry.h"
#include "engine/math/Vec2.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsContact.h"
#include "engine/physics/PhysicsJoint.h"
#include "engine/physics/PhysicsRayCastInfo.h"
#include "engine/physics/PhysicsShape.h"

struct cpSpace;
struct cpArbiter;

namespace cocos2d {

class PhysicsWorld;
class PhysicsDebugDrawNode;
class Scene;

typedef std::function<bool(PhysicsWorld& world, const PhysicsRayCastInfo& info, void* data)> PhysicsRayCastCallbackFunc;
typedef std::function<bool(PhysicsWorld& world, PhysicsShape& shape, void* data)> PhysicsQueryRectCallbackFunc;
typedef PhysicsQueryRectCallbackFunc PhysicsQueryPointCallbackFunc;

// Draws the world's shapes, joints and contacts; the world calls it after a
// step when its debug-draw mask is set. Left to the renderer's draw node.
class PhysicsDebugDraw
{
public:
    virtual ~PhysicsDebugDraw() = default;
    virtual void draw(PhysicsWorld& world, int mask) = 0;
};

// A chipmunk space owned by a scene. It steps with the scene's frames at
// its speed and substeps, keeps its bodies and their nodes in step both
// ways, and dispatches contacts through the scene's event dispatcher.
class PhysicsWorld
{
public:
    static const int DEBUGDRAW_NONE = 0x00;
    static const int DEBUGDRAW_SHAPE = 0x01;
    static const int DEBUGDRAW_JOINT = 0x02;
    static const int DEBUGDRAW_CONTACT = 0x04;
    static const int DEBUGDRAW_ALL = DEBUGDRAW_SHAPE | DEBUGDRAW_JOINT | DEBUGDRAW_CONTACT;

    explicit PhysicsWorld(Scene* scene);
    virtual ~PhysicsWorld();

    // Bodies and joints join and leave at once, or, while a world they
    // concern cannot take the change (its step, a chipmunk callback, a change
    // of its space under way) and while earlier changes wait, when it can, in
    // the order asked. The last ask for a body or joint is what holds: one
    // taken away before its waiting add was done never enters the world.
    // Adding a joint adds its bodies, but a body whose node is not on this
    // world's scene joins with its node, and one without a node only when it
    // is added itself: the joint waits until then. A body leaving takes its
    // joints along and deletes them.
    virtual void addJoint(PhysicsJoint* joint);
    virtual void removeJoint(PhysicsJoint* joint, bool destroy = true);
    virtual void removeAllJoints(bool destroy = true);
    virtual void removeBody(PhysicsBody* body);
    virtual void removeBody(int tag);
    virtual void removeAllBodies();
    virtual PhysicsBody* addBody(PhysicsBody* body);
    // The body leaves the world it is in, or was asked into, as its node
    // goes or lets it go: no ask of the game's, which its node would keep.
    static void takeOut(PhysicsBody* body);
    // The world the body (or joint) is in once the changes asked for it are done.
    static PhysicsWorld* worldAfterChanges(const PhysicsBody* body);
    static PhysicsWorld* worldAfterChanges(const PhysicsJoint* joint);

    // Hits of the segment, nearest first, until the callback answers false.
    void rayCast(PhysicsRayCastCallbackFunc func, const Vec2& start, const Vec2& end, void* data);
    void queryRect(PhysicsQueryRectCallbackFunc func, const Rect& rect, void* data);
    void queryPoint(PhysicsQueryPointCallbackFunc func, const Vec2& point, void* data);
    Vector<PhysicsShape*> getShapes(const Vec2& point) const;
    PhysicsShape* getShape(const Vec2& point) const;
    const Vector<PhysicsBody*>& getAllBodies() const { return _bodies; }
    PhysicsBody* getBody(int tag) const;
    const std::vector<PhysicsJoint*>& getAllJoints() const { return _joints; }

    Scene& getScene() const { return *_scene; }
    Vec2 getGravity() const { return _gravity; }
    void setGravity(const Vec2& gravity);
    void setSpeed(float speed);
    float getSpeed() const { return _speed; }
    // Steps once every `rate` frames, with their time summed.
    void setUpdateRate(int rate) { _updateRate = rate > 0 ? rate : 1; }
    int getUpdateRate() const { return _updateRate; }
    void setSubsteps(int steps);
    // False once `world` was deleted (a joint switched off outlives its world).
    static bool isLive(const PhysicsWorld* world);
    int getSubsteps() const { return _substeps; }
    // A mask without a drawing of the game's own draws into a draw node of
    // the world's own, on top of the scene; no mask takes that drawing away.
    void setDebugDrawMask(int mask);
    int getDebugDrawMask() const { return _debugDrawMask; }
    // The game's own drawing (not owned), or null for the world's.
    void setDebugDraw(PhysicsDebugDraw* debugDraw);
    PhysicsDebugDrawNode* getOwnDebugDraw() const { return _ownDebugDraw.get(); }
    void setAutoStep(bool autoStep) { _autoStep = autoStep; }
    bool isAutoStep() const { return _autoStep; }
    // Steps `delta` seconds (in `substeps` parts) whatever the auto-step mode.
    // A delta that is no finite number, or above kMaxStepSeconds, is refused
    // with a log line; so is a speed above kMaxSpeed.
    void step(float delta);
    static constexpr float kMaxStepSeconds = 1000.0f;
    static constexpr float kMaxSpeed = 1000.0f;
    static constexpr int kMaxSubsteps = 1000;

    // The scene's frame: steps when auto-stepping; a frame longer than
    // kMaxStepSeconds steps that long.
    void update(float delta);
    cpSpace* getCPSpace() const { return _cpSpace; }
    // A change of where a body or joint is, or of a body's state or shapes:
    // a plain record, made now or, while it cannot be, from one queue that
    // all worlds share, in the order asked (see applyChanges).
    struct Change
    {
        enum class Kind : unsigned char
        {
            Body,            // `body` ends in `world` (null: in none)
            Joint,           // `joint` ends in `world`; deleted when it ends in none and `flag`
            JointWithNodes,  // `joint` joins `world` once its bodies' nodes are on its scene
            BodyInSpace,     // `body`'s chipmunk objects in its world's space or out, as its switch says
            ShapeInSpace,    // the same for `shape`, with its body
            Dynamic,         // `body` made dynamic (`flag`) or static
            Resting,         // `body` put to rest (`flag`) or woken
            MassAndMoment,   // `body`'s mass and moment handed to chipmunk
            AddShape,        // `shape` joins `body`, adding its mass and moment when `flag`
            RemoveShape,     // `shape` (when null, the one tagged `tag`) leaves `body`, taking them when `flag`
            RemoveAllShapes, // every shape leaves `body`, taking them when `flag`
        };
        Kind kind;
        PhysicsBody* body = nullptr;   // retained while queued
        PhysicsShape* shape = nullptr; // retained while queued
        PhysicsJoint* joint = nullptr; // null once the joint was deleted
        PhysicsWorld* world = nullptr;
        int tag = 0;
        bool flag = false;
        bool applying = false; // being made: what is asked meanwhile comes after it

        static Change of(Kind kind, PhysicsBody* body, PhysicsShape* shape = nullptr, bool flag = false, int tag = 0)
        {
            Change change{kind};
            change.body = body;
            change.shape = shape;
            change.flag = flag;
            change.tag = tag;
            return change;
        }
    };
    // Makes a change of a body's state or shapes (kinds BodyInSpace to
    // RemoveAllShapes) now, or, while a world it concerns is inside a
    // chipmunk call (its step, or a call that runs contact handlers) or
    // changes asked before wait, after those. Its body and shape are kept
    // alive until it is made.
    static void makeChange(const Change& change);
    // Puts a member body's (or shape's) chipmunk objects in or out of the
    // space: at once, or, while that cannot be, as the body then is once it can.
    void setBodyInSpace(PhysicsBody* body, bool inSpace);
    void setShapeInSpace(PhysicsShape* shape, bool inSpace);
    // A joint is being deleted: the changes waiting for it are forgotten.
    static void forgetJoint(PhysicsJoint* joint);
    // Deletes a joint; while a walk over joints runs (the changes it asks
    // may run handlers that delete any joint), the joint is retired at once
    // and its memory freed when the last walk ends.
    static void deleteJoint(PhysicsJoint* joint);
    // The world a joint whose bodies have not joined yet waits for, or null.
    static PhysicsWorld* waitedFor(const PhysicsJoint* joint);

private:
    struct ChangeQueue
    {
        std::deque<Change> changes;
        bool applying = false; // applyChanges is running
        int jointWalks = 0;                   // see JointWalk
        std::vector<PhysicsJoint*> retired;   // deleted during a walk, freed after it
    };
    // A walk over joints that asks for changes: no joint it holds is freed
    // until it ends.
    class JointWalk;
    // Counts a change of the space under way: chipmunk runs separate
    // handlers in the middle of it, and what they ask waits for its end.
    class ChangingSpace;

    static ChangeQueue& changeQueue();
    // The change of where `body` (or `joint`) ends that waits, not counting
    // one being made, or null; there is one at most.
    static Change* waitingMove(const PhysicsBody* body, const PhysicsJoint* joint);
    static bool canChangeNow(const Change& change);
    static bool concernsNoWorld(const Change& change);
    static bool nothingWaits();
    static void enqueue(const Change& change);
    // The one place changes are made: in the order asked, each once every
    // world it concerns can take it; a joint waiting for its bodies' nodes
    // holds nothing back. While one is made, what it leads to asking (the
    // separate handlers its removals run) waits behind it, and lookups of
    // where a body or joint ends count the one being made.
    static void applyChanges();
    static void apply(const Change& change);
    static bool readyToJoin(const Change& change);
    static void release(const Change& change);
    static void askBody(PhysicsBody* body, PhysicsWorld* to);
    static void settleBody(PhysicsBody* body, PhysicsWorld* to);
    static void askJoint(PhysicsJoint* joint, PhysicsWorld* to, bool destroy);
    static void settleJoint(PhysicsJoint* joint, PhysicsWorld* to, bool destroy);
    // A body joins by a joint only with its node on this world's scene.
    bool waitsToJoin(const PhysicsBody* body) const;
    // The bodies (joints) in this world once the waiting changes are done.
    Vector<PhysicsBody*> bodiesAfterChanges() const;
    std::vector<PhysicsJoint*> jointsAfterChanges() const;
    bool deferring() const;
    void stepOnce(float dt);
    // Before a step: the constraints chipmunk cannot solve (no body of theirs
    // can move or turn as they need) leave the space, and come back once
    // they can be solved.
    void takeUnsolvableConstraintsOut();
    bool takesPartInStep(const PhysicsBody* body) const;
    void doAddBody(PhysicsBody* body);
    void doRemoveBody(PhysicsBody* body);
    void doAddJoint(PhysicsJoint* joint);
    void doRemoveJoint(PhysicsJoint* joint, bool destroy);
    void placeBody(PhysicsBody* body, bool inSpace);
    void placeShape(PhysicsShape* shape, bool inSpace);
    bool dispatchContact(PhysicsContact& contact);

    static unsigned char beginCallback(cpArbiter* arb, cpSpace* space, void* data);
    static unsigned char preSolveCallback(cpArbiter* arb, cpSpace* space, void* data);
    static void postSolveCallback(cpArbiter* arb, cpSpace* space, void* data);
    static void separateCallback(cpArbiter* arb, cpSpace* space, void* data);

    Scene* _scene;
    cpSpace* _cpSpace;
    Vector<PhysicsBody*> _bodies;
    std::vector<PhysicsJoint*> _joints;
    Vec2 _gravity = Vec2(0.0f, -98.0f);
    float _speed = 1.0f;
    int _updateRate = 1;
    int _updateRateCount = 0;
    float _updateTime = 0.0f;
    int _substeps = 1;
    int _debugDrawMask = DEBUGDRAW_NONE;
    PhysicsDebugDraw* _debugDraw = nullptr;
    std::unique_ptr<PhysicsDebugDrawNode> _ownDebugDraw;
    bool _autoStep = true;
    bool _frameTimeCut = false; // logged that frames exceed kMaxStepSeconds
    bool _stepping = false;
    bool _destroying = false;
    int _changingSpace = 0; // see ChangingSpace
};

} // namespace cocos2d
