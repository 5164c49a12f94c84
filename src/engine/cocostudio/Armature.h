/*
 * Nodes that put a bone-based character on screen. An armature holds its bones by name, and each
 * bone hands display work to a display manager that keeps a list of displays with at most one
 * current. A tween writes a pose into the bone's tween data and then calls applyPose, which
 * carries it over to the node and its display. Objects refer back to their bone or armature
 * through plain pointers, so those links have to be cleared or replaced when the target goes away.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/Sprite.h"
#include "engine/base/FiniteValue.h"
#include "engine/base/Map.h"
#include "engine/base/Vector.h"
#include "engine/cocostudio/ArmatureAnimation.h"
#include "engine/cocostudio/ArmatureDatas.h"

namespace cocostudio {

class Armature;
class Bone;

// A bone's sprite, made from a sprite frame or an image file.
class Skin : public cocos2d::Sprite
{
public:
    static Skin* create();
    static Skin* create(const std::string& fileName);
    static Skin* createWithSpriteFrameName(const std::string& spriteFrameName);
    Skin() = default;

    bool initWithFile(const std::string& fileName);
    bool initWithSpriteFrameName(const std::string& spriteFrameName);
    // Stores the pointer without retaining it, so a skin does not keep its bone alive.
    void setBone(Bone* bone) { _bone = bone; }
    Bone* getBone() const { return _bone; }
    const std::string& getDisplayName() const { return _displayName; }
    void updateArmatureTransform();
    cocos2d::Mat4 getNodeToWorldTransformAR() const;

    BaseData skinData;

protected:
    Bone* _bone = nullptr;
    std::string _displayName;
};

// One entry of a bone's display list: its record and the node that shows it.
class DecorativeDisplay : public cocos2d::Ref
{
public:
    static DecorativeDisplay* create(DisplayData* data, cocos2d::Node* display);
    // Record and node have getters but no setters: showing something else at an index means
    // putting a new entry there, not editing this one.
    DisplayData* getDisplayData() const { return _data; }
    cocos2d::Node* getDisplay() const { return _display; }
    ~DecorativeDisplay() override;

private:
    DisplayData* _data = nullptr;
    cocos2d::Node* _display = nullptr;
};

// A bone's display list and which of it shows.
class DisplayManager : public cocos2d::Ref
{
public:
    static DisplayManager* create(Bone* bone);
    DisplayManager() = default;
    ~DisplayManager() override;
    // A manager built with the plain constructor has no bone until this runs; its list is empty
    // and its index is -1.
    bool init(Bone* bone);
    // The bone is going: nothing here names it any more.
    void forgetBone();

    // A bare nullptr as first argument matches this overload and the next equally well and does
    // not compile; cast it to the type you mean.
    void addDisplay(cocos2d::Node* display, int index);
    void addDisplay(DisplayData* displayData, int index);
    void removeDisplay(int index);
    // -1 shows nothing.
    void changeDisplayWithIndex(int index, bool force);
    void changeDisplayWithName(const std::string& name, bool force);
    const cocos2d::Vector<DecorativeDisplay*>& getDecorativeDisplayList() const { return _displays; }
    // Null while no entry is current, which is how a manager starts, so callers have to test the
    // result.
    cocos2d::Node* getDisplayRenderNode() const { return _current ? _current->getDisplay() : nullptr; }
    int getDisplayRenderNodeType() const;
    int getCurrentDisplayIndex() const { return _currentIndex; }
    void setForceChangeDisplay(bool force) { _forceChangeDisplay = force; }
    bool isForceChangeDisplay() const { return _forceChangeDisplay; }
    void setVisible(bool visible);
    bool isVisible() const { return _visible; }
    // In the armature's space.
    cocos2d::Rect getBoundingBox() const;
    cocos2d::Size getContentSize() const;
    cocos2d::Vec2 getAnchorPoint() const;
    cocos2d::Vec2 getAnchorPointInPoints() const;
    bool containPoint(const cocos2d::Vec2& point) const;
    bool containPoint(float x, float y) const { return containPoint(cocos2d::Vec2(x, y)); }

private:
    cocos2d::Node* makeDisplay(DisplayData* data);
    void forgetBoneOf(cocos2d::Node* display) const;
    void place(DecorativeDisplay* display, int index);

    Bone* _bone = nullptr;
    cocos2d::Vector<DecorativeDisplay*> _displays;
    // A plain pointer next to the list that retains the entries. It and _currentIndex describe one
    // choice and must change together, and an entry must stop being current before the list lets
    // go of it.
    DecorativeDisplay* _current = nullptr;
    int _currentIndex = -1;
    bool _forceChangeDisplay = false;
    bool _visible = true;
};

class ColliderDetector; // collision shapes are not kept

// A node of the armature's bone tree, posed by its data plus its tween.
class Bone : public cocos2d::Node
{
public:
    static Bone* create();
    static Bone* create(const std::string& name);
    Bone();
    ~Bone() override;
    bool init() override;
    bool init(const std::string& name);

    // The display calls go through _displayManager with no null test, so it must be set before the
    // first of them.
    void addDisplay(cocos2d::Node* display, int index) { _displayManager->addDisplay(display, index); }
    void addDisplay(DisplayData* displayData, int index) { _displayManager->addDisplay(displayData, index); }
    void removeDisplay(int index) { _displayManager->removeDisplay(index); }
    void changeDisplayWithIndex(int index, bool force) { _displayManager->changeDisplayWithIndex(index, force); }
    void changeDisplayWithName(const std::string& name, bool force) { _displayManager->changeDisplayWithName(name, force); }
    cocos2d::Node* getDisplayRenderNode() const { return _displayManager->getDisplayRenderNode(); }
    int getDisplayRenderNodeType() const { return _displayManager->getDisplayRenderNodeType(); }
    DisplayManager* getDisplayManager() const { return _displayManager; }

    void addChildBone(Bone* child);
    void removeChildBone(Bone* bone, bool recursion);
    using Node::removeFromParent;
    // A separate overload from Node's removeFromParent without arguments. Without the using line
    // above, this declaration would hide that one.
    void removeFromParent(bool recursion);
    void setParentBone(Bone* parent);
    Bone* getParentBone() const { return _parentBone; }
    const cocos2d::Vector<Bone*>& getChildBones() const { return _childBones; }

    // Stores the pointer only. The animation compares it before each frame event, so a bone that
    // has changed armature gets no more of the old one's events.
    void setArmature(Armature* armature) { _armature = armature; }
    Armature* getArmature() const { return _armature; }
    void setChildArmature(Armature* armature);
    Armature* getChildArmature() const { return _childArmature; }
    void setBoneData(BoneData* data);
    BoneData* getBoneData() const { return _boneData; }
    Tween* getTween() const { return _tween; }
    // Handed out for writing: the tween fills this record in place before calling applyPose, and
    // skips the bone if it is null.
    FrameData* getTweenData() const { return _tweenData; }
    BaseData* getWorldInfo() const { return _worldInfo; }
    // Null for every bone, so callers have to test for it.
    ColliderDetector* getColliderDetector() const { return nullptr; }

    // While set, the tween leaves the bone's pose alone and values set by hand last. Frame events
    // of its keys are still reported, since collecting them does not look at this flag.
    virtual void setIgnoreMovementBoneData(bool ignore) { _ignoreMovementBoneData = ignore; }
    virtual bool getIgnoreMovementBoneData() const { return _ignoreMovementBoneData; }
    // Reads the field directly, so it does not follow an override of the virtual getter above.
    bool isIgnoreMovementBoneData() const { return _ignoreMovementBoneData; }
    void setBlendFunc(const cocos2d::BlendFunc& blendFunc);
    const cocos2d::BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendDirty(bool dirty) { _blendDirty = dirty; }
    bool isBlendDirty() const { return _blendDirty; }
    void setTransformDirty(bool dirty) { _boneTransformDirty = dirty; }
    bool isTransformDirty() const { return _boneTransformDirty; }

    // Sets position, rotation, scale, z order, colour and display from the
    // bone's data and its tween's current pose.
    void applyPose();
    void updateColor() override;
    void updateZOrder();
    cocos2d::Mat4 getNodeToArmatureTransform() const;

protected:
    BoneData* _boneData = nullptr;
    Armature* _armature = nullptr;
    Armature* _childArmature = nullptr;
    // The link up is a plain pointer while the list below retains the children, so parent and
    // child do not hold each other alive.
    Bone* _parentBone = nullptr;
    cocos2d::Vector<Bone*> _childBones;
    DisplayManager* _displayManager = nullptr;
    Tween* _tween = nullptr;
    FrameData* _tweenData = nullptr;
    BaseData* _worldInfo = nullptr;
    cocos2d::BlendFunc _blendFunc = cocos2d::BlendFunc::ALPHA_PREMULTIPLIED;
    bool _ignoreMovementBoneData = false;
    bool _blendDirty = false;
    bool _boneTransformDirty = true;
};

// Kept for scripts that batch armatures; it draws as a plain node.
class BatchNode : public cocos2d::Node
{
public:
    static BatchNode* create();
    bool init() override;
};

// An armature built from the data manager's armature and animation data.
class Armature : public cocos2d::Node
{
public:
    static Armature* create();
    static Armature* create(const std::string& name);
    static Armature* create(const std::string& name, Bone* parentBone);
    Armature();
    ~Armature() override;
    bool init() override;
    bool init(const std::string& name);
    bool init(const std::string& name, Bone* parentBone);

    void addBone(Bone* bone, const std::string& parentName);
    Bone* getBone(const std::string& name) const { return _boneDic.at(name); }
    void changeBoneParent(Bone* bone, const std::string& parentName);
    void removeBone(Bone* bone, bool recursion);
    // Returned by reference, not copied: adding or removing a bone while walking it can break the
    // walk. The animation runs its callbacks only after its own walks are over.
    const cocos2d::Map<std::string, Bone*>& getBoneDic() const { return _boneDic; }
    // The same bones in the order they were added: walked every frame.
    const std::vector<Bone*>& getBoneList() const { return _boneList; }
    // The topmost bone whose display contains the point (armature space).
    Bone* getBoneAtPoint(float x, float y) const;

    void setAnimation(ArmatureAnimation* animation);
    ArmatureAnimation* getAnimation() const { return _animation; }
    void setArmatureData(ArmatureData* data);
    ArmatureData* getArmatureData() const { return _armatureData; }
    // Neither this nor setParentBone retains what it is given, so the caller has to see to its
    // lifetime.
    void setBatchNode(BatchNode* batchNode) { _batchNode = batchNode; }
    BatchNode* getBatchNode() const { return _batchNode; }
    void setBlendFunc(const cocos2d::BlendFunc& blendFunc) { _blendFunc = blendFunc; }
    const cocos2d::BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setParentBone(Bone* parentBone) { _parentBone = parentBone; }
    Bone* getParentBone() const { return _parentBone; }
    void setVersion(float version) { cocos2d::setFinite("Armature setVersion", _version, version); }
    float getVersion() const { return _version; }
    const cocos2d::Vec2& getOffsetPoints() const { return _offsetPoint; }
    void updateOffsetPoint();
    bool getArmatureTransformDirty() const { return _armatureTransformDirty; }

    void update(float dt) override;
    void onEnter() override;
    void onExit() override;

protected:
    Bone* createBone(const std::string& boneName);

    ArmatureData* _armatureData = nullptr;
    ArmatureAnimation* _animation = nullptr;
    BatchNode* _batchNode = nullptr;
    Bone* _parentBone = nullptr;
    cocos2d::Map<std::string, Bone*> _boneDic;
    // A bone belongs in both containers or in neither: the animation gathers key events by walking
    // the map but applies poses by walking this list. Take a bone out here before the map releases
    // it, or the next pose would use a dead pointer.
    std::vector<Bone*> _boneList; // held by _boneDic
    cocos2d::BlendFunc _blendFunc = cocos2d::BlendFunc::ALPHA_PREMULTIPLIED;
    cocos2d::Vec2 _offsetPoint;
    float _version = 0;
    bool _armatureTransformDirty = true;
};

} // namespace cocostudio
