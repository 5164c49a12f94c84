#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/2d/NodeAttachment.h"
#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"
#include "engine/math/Math.h"

namespace cocos2d {

class Action;
class ActionManager;
class Component;
class EventDispatcher;
class GLProgram;
class GLProgramState;
class Renderer;
class Scene;
class Scheduler;
class Touch;

// A node of the scene graph: a transform, colour and visibility, an ordered
// list of children, and the node's actions, schedules and listeners.
class Node : public Ref
{
public:
    static const int INVALID_TAG = -1;

    enum
    {
        FLAGS_TRANSFORM_DIRTY = (1 << 0),
        FLAGS_CONTENT_SIZE_DIRTY = (1 << 1),
        FLAGS_RENDER_AS_3D = (1 << 3),
        FLAGS_DIRTY_MASK = (FLAGS_TRANSFORM_DIRTY | FLAGS_CONTENT_SIZE_DIRTY),
    };

    static Node* create();
    ~Node() override;
    virtual bool init();

    virtual std::string getDescription() const;

    // --- z order ------------------------------------------------------------
    virtual void setLocalZOrder(int localZOrder);
    virtual int getLocalZOrder() const { return _localZOrder; }
    virtual void setGlobalZOrder(float globalZOrder);
    virtual float getGlobalZOrder() const { return _globalZOrder; }
    // Order of arrival breaks ties between equal z orders.
    void setOrderOfArrival(int orderOfArrival) { _orderOfArrival = orderOfArrival; }
    int getOrderOfArrival() const { return _orderOfArrival; }

    // --- geometry -------------------------------------------------------------
    virtual void setScaleX(float scaleX);
    virtual float getScaleX() const { return _scaleX; }
    virtual void setScaleY(float scaleY);
    virtual float getScaleY() const { return _scaleY; }
    virtual void setScaleZ(float scaleZ);
    virtual float getScaleZ() const { return _scaleZ; }
    virtual void setScale(float scale);
    virtual void setScale(float scaleX, float scaleY);
    // The X scale (meaningful when both scales are equal).
    virtual float getScale() const { return _scaleX; }

    virtual void setPosition(const Vec2& position);
    virtual void setPosition(float x, float y);
    virtual const Vec2& getPosition() const { return _position; }
    virtual void getPosition(float* x, float* y) const;
    virtual void setPositionX(float x);
    virtual float getPositionX() const { return _position.x; }
    virtual void setPositionY(float y);
    virtual float getPositionY() const { return _position.y; }
    virtual void setPositionZ(float z);
    virtual float getPositionZ() const { return _positionZ; }
    virtual void setPosition3D(const Vec3& position);
    virtual Vec3 getPosition3D() const { return Vec3(_position.x, _position.y, _positionZ); }
    // Position as a fraction of the parent's content size.
    virtual void setNormalizedPosition(const Vec2& position);
    virtual const Vec2& getNormalizedPosition() const { return _normalizedPosition; }

    virtual void setSkewX(float skewX);
    virtual float getSkewX() const { return _skewX; }
    virtual void setSkewY(float skewY);
    virtual float getSkewY() const { return _skewY; }

    virtual void setAnchorPoint(const Vec2& anchorPoint);
    virtual const Vec2& getAnchorPoint() const { return _anchorPoint; }
    virtual const Vec2& getAnchorPointInPoints() const { return _anchorPointInPoints; }
    virtual void setContentSize(const Size& contentSize);
    virtual const Size& getContentSize() const { return _contentSize; }
    virtual void ignoreAnchorPointForPosition(bool ignore);
    virtual bool isIgnoreAnchorPointForPosition() const { return _ignoreAnchorPointForPosition; }

    // Degrees, clockwise.
    virtual void setRotation(float rotation);
    virtual float getRotation() const { return _rotationZ_X; }
    virtual void setRotationSkewX(float rotationX);
    virtual float getRotationSkewX() const { return _rotationZ_X; }
    virtual void setRotationSkewY(float rotationY);
    virtual float getRotationSkewY() const { return _rotationZ_Y; }
    virtual void setRotation3D(const Vec3& rotation);
    virtual Vec3 getRotation3D() const { return Vec3(_rotationX, _rotationY, _rotationZ_X); }
    virtual void setRotationQuat(const Quaternion& quat);
    virtual Quaternion getRotationQuat() const;

    virtual void setVisible(bool visible);
    virtual bool isVisible() const { return _visible; }

    // --- the tree --------------------------------------------------------------
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    virtual Node* getChildByTag(int tag) const;
    virtual Node* getChildByName(const std::string& name) const;
    template <typename T>
    T getChildByName(const std::string& name) const { return static_cast<T>(getChildByName(name)); }
    // Calls `callback` for the children whose names match `name` (a regular
    // expression; a leading "//" searches the whole subtree) until it returns true.
    virtual void enumerateChildren(const std::string& name, std::function<bool(Node*)> callback) const;
    // Which children a walk of the whole tree goes to.
    enum class TreeChildren { Listed, Walked };
    // This node and every node below it, each parent before its children,
    // gathered without recursion and held by the list: what is then done to
    // each may run handlers that change the tree. Listed goes to getChildren();
    // Walked to the children entering and leaving go to (protected children
    // and stencils too).
    Vector<Node*> nodesOfTree(TreeChildren children = TreeChildren::Listed);
    // Children in draw order (z order, then order of arrival).
    virtual Vector<Node*>& getChildren() { return _children; }
    virtual const Vector<Node*>& getChildren() const { return _children; }
    virtual ssize_t getChildrenCount() const { return _children.size(); }
    // Refused, with a line, for a parent that lies below this node (or is it).
    virtual void setParent(Node* parent);
    virtual Node* getParent() { return _parent; }
    virtual const Node* getParent() const { return _parent; }
    virtual void removeFromParent();
    virtual void removeFromParentAndCleanup(bool cleanup);
    virtual void removeChild(Node* child, bool cleanup = true);
    virtual void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    virtual void reorderChild(Node* child, int localZOrder);
    // Children are kept in draw order; this only re-checks it.
    virtual void sortAllChildren();
    // The scene this node is in, null when it is in none.
    virtual Scene* getScene() const;

    // --- identity and user data -----------------------------------------------------
    virtual int getTag() const { return _tag; }
    virtual void setTag(int tag) { _tag = tag; }
    virtual const std::string& getName() const { return _name; }
    virtual void setName(const std::string& name) { _name = name; }
    virtual void* getUserData() { return _userData; }
    virtual void setUserData(void* userData) { _userData = userData; }
    virtual Ref* getUserObject() { return _userObject; }
    virtual const Ref* getUserObject() const { return _userObject; }
    // Retained.
    virtual void setUserObject(Ref* userObject);

    // --- colour and opacity ----------------------------------------------------------
    virtual uint8_t getOpacity() const { return _realOpacity; }
    virtual uint8_t getDisplayedOpacity() const { return _displayedOpacity; }
    virtual void setOpacity(uint8_t opacity);
    virtual void updateDisplayedOpacity(uint8_t parentOpacity);
    virtual bool isCascadeOpacityEnabled() const { return _cascadeOpacityEnabled; }
    virtual void setCascadeOpacityEnabled(bool enabled);
    virtual const Color3B& getColor() const { return _realColor; }
    virtual const Color3B& getDisplayedColor() const { return _displayedColor; }
    virtual void setColor(const Color3B& color);
    virtual void updateDisplayedColor(const Color3B& parentColor);
    virtual bool isCascadeColorEnabled() const { return _cascadeColorEnabled; }
    virtual void setCascadeColorEnabled(bool enabled);
    virtual void setOpacityModifyRGB(bool value) { _opacityModifyRGB = value; }
    virtual bool isOpacityModifyRGB() const { return _opacityModifyRGB; }

    virtual unsigned short getCameraMask() const { return _cameraMask; }
    virtual void setCameraMask(unsigned short mask, bool applyChildren = true);
    // Whether the camera Scene::render draws with has a flag of this node's
    // mask (always, outside of Scene::render).
    bool isVisitableByVisitingCamera() const;

    // --- life cycle ------------------------------------------------------------------
    virtual bool isRunning() const { return _running; }
    // Not running yet, on a parent that runs (or enters), and not being
    // removed: it enters once the change of the tree under way ends, as one
    // put back by a handler of its own exit does.
    bool isAboutToEnter() const { return !_running && !_detaching && _parent && _parent->runsOrEnters(); }
    // Running, or inside its own enter walk: a child placed here runs.
    bool runsOrEnters() const { return _running || _entering; }
    // When it was last added or entered, on one count of all nodes'
    // placements: a later placement has a greater number.
    uint64_t placedAt() const { return _placedAt; }
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExit();
    virtual void onExitTransitionDidStart();
    // Stops actions and schedules of this node and of all it holds: a
    // cleanup walk begun now (see cleanupFrom).
    void cleanup();
    void setOnEnterCallback(const std::function<void()>& callback) { _onEnterCallback = callback; }
    const std::function<void()>& getOnEnterCallback() const { return _onEnterCallback; }
    void setOnExitCallback(const std::function<void()>& callback) { _onExitCallback = callback; }
    const std::function<void()>& getOnExitCallback() const { return _onExitCallback; }
    void setonEnterTransitionDidFinishCallback(const std::function<void()>& callback)
    {
        _onEnterTransitionDidFinishCallback = callback;
    }
    const std::function<void()>& getonEnterTransitionDidFinishCallback() const
    {
        return _onEnterTransitionDidFinishCallback;
    }
    void setonExitTransitionDidStartCallback(const std::function<void()>& callback)
    {
        _onExitTransitionDidStartCallback = callback;
    }
    const std::function<void()>& getonExitTransitionDidStartCallback() const
    {
        return _onExitTransitionDidStartCallback;
    }

    // --- drawing ---------------------------------------------------------------------
    virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);
    virtual void draw();
    // Draws the subtree in draw order: children below zero, itself, the rest.
    virtual void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    virtual void visit();
    virtual Rect getBoundingBox() const;
    virtual GLProgram* getGLProgram() const { return _glProgram; }
    // Draws with the program's shared state.
    virtual void setGLProgram(GLProgram* program);
    virtual GLProgramState* getGLProgramState() const { return _glProgramState; }
    // Retained; the program becomes the state's.
    virtual void setGLProgramState(GLProgramState* state);

    // --- events, actions, scheduling ---------------------------------------------------
    // The director's dispatcher unless one was set on this node.
    virtual EventDispatcher* getEventDispatcher() const;
    virtual void setEventDispatcher(EventDispatcher* dispatcher);
    virtual ActionManager* getActionManager() const { return _actionManager; }
    virtual void setActionManager(ActionManager* actionManager);
    virtual Scheduler* getScheduler() const { return _scheduler; }
    virtual void setScheduler(Scheduler* scheduler);

    virtual Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActionsByTag(int tag);
    void stopActionsByFlags(unsigned int flags);
    Action* getActionByTag(int tag);
    ssize_t getNumberOfRunningActions() const;

    bool isScheduled(SEL_SCHEDULE selector) const;
    bool isScheduled(const std::string& key) const;
    void scheduleUpdate();
    void scheduleUpdateWithPriority(int priority);
    // Per-frame update that calls a script handler; the node owns the handler id.
    void scheduleUpdateWithPriorityLua(int handler, int priority);
    void unscheduleUpdate();
    void schedule(SEL_SCHEDULE selector);
    void schedule(SEL_SCHEDULE selector, float interval);
    void schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay);
    void scheduleOnce(SEL_SCHEDULE selector, float delay);
    void schedule(const std::function<void(float)>& callback, const std::string& key);
    void schedule(const std::function<void(float)>& callback, float interval, const std::string& key);
    void schedule(const std::function<void(float)>& callback, float interval, unsigned int repeat, float delay,
                  const std::string& key);
    void scheduleOnce(const std::function<void(float)>& callback, float delay, const std::string& key);
    void unschedule(SEL_SCHEDULE selector);
    void unschedule(const std::string& key);
    void unscheduleAllCallbacks();
    // Pauses or resumes this node's schedules, actions and listeners.
    virtual void resume();
    virtual void pause();
    virtual void update(float delta);
    int getUpdateScriptHandler() const { return _updateScriptHandler; }

    // --- transforms --------------------------------------------------------------------
    virtual const Mat4& getNodeToParentTransform() const;
    virtual AffineTransform getNodeToParentAffineTransform() const;
    virtual void setNodeToParentTransform(const Mat4& transform);
    virtual const Mat4& getParentToNodeTransform() const;
    virtual AffineTransform getParentToNodeAffineTransform() const;
    virtual Mat4 getNodeToWorldTransform() const;
    virtual AffineTransform getNodeToWorldAffineTransform() const;
    virtual Mat4 getWorldToNodeTransform() const;
    virtual AffineTransform getWorldToNodeAffineTransform() const;
    // Extra transform applied after the node's own.
    void setAdditionalTransform(const Mat4* additionalTransform);
    void setAdditionalTransform(const AffineTransform& additionalTransform);
    virtual void updateTransform();

    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    // The "AR" forms measure node points from the anchor point.
    Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;
    Vec2 convertTouchToNodeSpace(Touch* touch) const;
    Vec2 convertTouchToNodeSpaceAR(Touch* touch) const;

    // --- components ----------------------------------------------------------------------
    Component* getComponent(const std::string& name);
    virtual bool addComponent(Component* component);
    virtual bool removeComponent(const std::string& name);
    virtual bool removeComponent(Component* component);
    virtual void removeAllComponents();

    // --- attachments -------------------------------------------------------------------------
    // The attachment kept under `key`, null when there is none.
    NodeAttachment* getAttachment(NodeAttachment::Key key) const;
    // The node owns `attachment` from now on and deletes it with itself; one
    // it kept under the same key is deleted at once (never from inside a
    // call of that one).
    void setAttachment(NodeAttachment::Key key, std::unique_ptr<NodeAttachment> attachment);

    // Bumped by every change of any tree's structure or order; the event
    // dispatcher re-sorts scene-graph listeners when it moves.
    static unsigned int sceneGraphRevision() { return s_sceneGraphRevision; }
    static void markSceneGraphDirty() { ++s_sceneGraphRevision; }

protected:
    // One level of drawing: children lying deeper than the engine draws are
    // skipped (with one log line) instead of overflowing the stack.
    class VisitLevel
    {
    public:
        explicit VisitLevel(bool hasChildren);
        ~VisitLevel();
        VisitLevel(const VisitLevel&) = delete;
        VisitLevel& operator=(const VisitLevel&) = delete;
        bool childrenDrawn() const { return _childrenDrawn; }

    private:
        bool _childrenDrawn;
    };

    friend class ProtectedNode; // keeps children of its own in the same way

    // Removals and exits nest into one change of the tree (see Node.cpp).
    class TreeChange;

    Node();

    void addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag);
    void insertChildSorted(Node* child);
    // Links `child` (taken by `list`, one of this node's child lists) to this
    // node, entering it when this node runs.
    // False, with a line naming `caller`, for a child this node cannot take:
    // none, one that has a parent, this node itself or one that holds it
    // (an ancestor, or a holder of an ancestor outside the tree): a cycle
    // would make every walk of the tree endless.
    // Children that left a list a removal of all children is emptying lose
    // their entries there first (see Node.cpp).
    bool canAdopt(const Node* child, const char* caller) const;
    static void dropLeftEntries();
    void adoptChild(Node* child);
    // Enters this node below its parent; should a handler take it out of the
    // running tree while its enter walk is under way, it leaves again once
    // that walk is done.
    void enterTree();
    // Removes `child` from `list` with its exit and cleanup; the one place a
    // removal runs, whichever list and call asked for it.
    void detachChild(Vector<Node*>& list, Node* child, bool doCleanup);
    void detachAllChildren(Vector<Node*>& list, bool doCleanup);
    // The exit and cleanup of one removal, asked when the count of
    // placements was `begun`; false when a handler placed the child
    // elsewhere meanwhile.
    bool runRemoval(Node* child, bool doCleanup, uint64_t begun);
    // Children given to the walks of entering, leaving and cleaning.
    virtual Vector<Node*> walkedChildren() const { return _children; }
    // What the cleanup walk goes on to: the walked children, and what the
    // node holds outside the tree (holdsOutsideTree).
    virtual Vector<Node*> cleanedChildren() const { return walkedChildren(); }
    // Whether `node`, with no parent, is still this node's to clean.
    virtual bool holdsOutsideTree(const Node* node) const { return false; }
    // A hold of `held` by `holder` outside the tree (a toggle's items), one
    // per call: the cycle checks walk up through it until it is let go.
    static void noteHold(const Node* holder, Node* held);
    static void dropHold(const Node* holder, Node* held);
    // Whether `node` is `top`, or lies below it through parents and holds.
    static bool isWithin(const Node* node, const Node* top);
    // Sets the parent link without the cycle check (the tree's own calls check first).
    void linkParent(Node* parent);
    // Hands `children` to the outermost destructor to release one at a time.
    static void releaseWhenFreed(Vector<Node*>& children);
    void updateCascadeOpacity();
    void disableCascadeOpacity();
    void updateCascadeColor();
    void disableCascadeColor();
    virtual void updateColor() {}
    void markTransformDirty();
    uint32_t processParentFlags(const Mat4& parentTransform, uint32_t parentFlags);
    void sendScriptNodeEvent(int action);
    // Calls `step` (a virtual walk method) on each child `wanted` still holds
    // under this node, nesting calls only to a bounded depth; children below
    // it are queued and taken by `finishWalk` at the end of the outermost call.
    // Only children placed (added or entered) before `begun`, the count of
    // placements when the walk at this node began, are taken; a cleanup
    // walk hands that count to each child (cleanStep).
    using WalkFilter = bool (*)(const Node* parent, const Node* child, bool queued, uint64_t begun);
    static void takeStep(int walk, Node* child, void (Node::*step)(), uint64_t begun);
    // Whether `node`, or an ancestor up to the node whose removal is under
    // way, was added or entered again after `begun`.
    static bool placedSince(const Node* node, uint64_t begun);
    void walkChildren(int walk, WalkFilter wanted, void (Node::*step)(), uint64_t begun);
    static void finishWalk(int walk, WalkFilter wanted, void (Node::*step)());
    // This node's step of a cleanup walk that began when the count of
    // placements was `begun`: what was put back since is not the walk's. An
    // override that cleans more calls its base with the same start.
    virtual void cleanupFrom(uint64_t begun);
    // A step of a cleanup walk into `child`.
    static void cleanStep(Node* child, uint64_t begun) { child->cleanupFrom(begun); }
    // Deletes the attachments, and those given while they were being deleted.
    void removeAllAttachments();

    float _rotationX = 0.0f, _rotationY = 0.0f;
    float _rotationZ_X = 0.0f, _rotationZ_Y = 0.0f;
    float _scaleX = 1.0f, _scaleY = 1.0f, _scaleZ = 1.0f;
    Vec2 _position;
    float _positionZ = 0.0f;
    Vec2 _normalizedPosition;
    bool _usingNormalizedPosition = false;
    bool _normalizedPositionDirty = false;
    float _skewX = 0.0f, _skewY = 0.0f;
    Vec2 _anchorPointInPoints;
    Vec2 _anchorPoint;
    Size _contentSize;
    bool _contentSizeDirty = true;

    mutable Mat4 _transform;
    mutable bool _transformDirty = true;
    mutable Mat4 _inverse;
    mutable bool _inverseDirty = true;
    Mat4 _additionalTransform;
    bool _useAdditionalTransform = false;
    bool _transformUpdated = true;
    Mat4 _modelViewTransform;

    int _localZOrder = 0;
    int _orderOfArrival = 0;
    float _globalZOrder = 0.0f;

    Vector<Node*> _children;
    Node* _parent = nullptr;
    int _tag = INVALID_TAG;
    std::string _name;
    void* _userData = nullptr;
    Ref* _userObject = nullptr;

    GLProgram* _glProgram = nullptr;           // the state's program
    GLProgramState* _glProgramState = nullptr; // retained

    Scheduler* _scheduler = nullptr;           // retained
    ActionManager* _actionManager = nullptr;   // retained
    EventDispatcher* _eventDispatcher = nullptr; // retained; null: the director's

    bool _running = false;
    // Set while the node's removal runs its exit and cleanup: a handler that
    // asks for the removal again takes the node out at once, and one that
    // adds it anywhere ends the removal there.
    bool _detaching = false;
    bool _movedDuringRemoval = false;
    bool _cleanupAsked = false;
    bool _exiting = false;          // inside its own onExit
    bool _exitStarted = false;      // told its exit started since it last entered or finished entering
    bool _entering = false;         // inside its own onEnter, before it runs
    bool _keptInCompaction = false; // seen once in detachAllChildren's last pass
    unsigned int _cleanedInChange = 0; // the tree change whose walk told its script it was cleaned
    uint64_t _cleanedAt = 0;           // the count of placements then
    uint64_t _placedAt = 0;            // when it was last added or entered
    unsigned int _holds = 0;           // holds of it outside the tree (noteHold)
    bool _visible = true;
    bool _ignoreAnchorPointForPosition = false;
    bool _isTransitionFinished = false;
    int _updateScriptHandler = 0;

    Map<std::string, Component*> _components;
    std::vector<Component*> _componentOrder;
    std::vector<std::pair<NodeAttachment::Key, std::unique_ptr<NodeAttachment>>> _attachments;

    uint8_t _displayedOpacity = 255;
    uint8_t _realOpacity = 255;
    Color3B _displayedColor{255, 255, 255};
    Color3B _realColor{255, 255, 255};
    bool _cascadeColorEnabled = false;
    bool _cascadeOpacityEnabled = false;
    bool _opacityModifyRGB = false;
    unsigned short _cameraMask = 1;

    std::function<void()> _onEnterCallback;
    std::function<void()> _onExitCallback;
    std::function<void()> _onEnterTransitionDidFinishCallback;
    std::function<void()> _onExitTransitionDidStartCallback;

    static int s_globalOrderOfArrival;
    static unsigned int s_sceneGraphRevision;
};

namespace utils {
// Bounding box of a node and its visible subtree, in world space.
Rect getCascadeBoundingBox(Node* node);
// The nodes below `node` that enumerateChildren finds for the name, in its order.
std::vector<Node*> findChildren(const Node& node, const std::string& name);
} // namespace utils

} // namespace cocos2d
