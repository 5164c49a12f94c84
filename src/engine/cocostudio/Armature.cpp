/*
 * Builds skeletons from named armature data and lets them be posed, re-parented and hit-tested. An
 * armature creates its bones parents first; a bone adds its tweened frame data to its setup pose
 * and moves itself as a scene node, and its display manager shows one of its displays at a time,
 * which may be a skin or another armature. Bones are thus linked twice, through bone links and
 * through the node tree, and the two are changed together. Moving nodes can run handlers that free
 * the objects involved, so such methods guard them first and look at the lists again afterwards.
 */
#include "engine/cocostudio/Armature.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "engine/2d/NodeEventGuard.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/Log.h"
#include "engine/cocostudio/ArmatureDataManager.h"

using namespace cocos2d;

namespace cocostudio {

namespace {
// A nested armature is built while the armature holding it is still building its bones, so this
// also bounds how deep that recursion goes.
constexpr int kMaxNestedArmatures = 64;

// Transforms the four corners, since after a rotation any of them may be the outermost. A 10 by 4
// box at the origin, turned by 90 degrees counterclockwise, becomes the box from (-4, 0) with size
// 4 by 10.
Rect transformedRect(const Rect& rect, const Mat4& transform)
{
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    const float xs[] = {rect.getMinX(), rect.getMaxX()};
    const float ys[] = {rect.getMinY(), rect.getMaxY()};
    // The first corner sets the bounds by itself; starting from the zeros above would stretch the
    // box to the origin.
    bool first = true;
    for (float x : xs)
        for (float y : ys) {
            Vec3 point(x, y, 0);
            transform.transformPoint(&point);
            minX = first ? point.x : std::min(minX, point.x);
            maxX = first ? point.x : std::max(maxX, point.x);
            minY = first ? point.y : std::min(minY, point.y);
            maxY = first ? point.y : std::max(maxY, point.y);
            first = false;
        }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

} // namespace

// --- Skin --------------------------------------------------------------------------------------
Skin* Skin::create()
{
    auto* skin = new Skin();
    return autoreleaseIfInitialised(skin, skin->Sprite::init());
}

Skin* Skin::create(const std::string& fileName)
{
    auto* skin = new Skin();
    return autoreleaseIfInitialised(skin, skin->initWithFile(fileName));
}

Skin* Skin::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    auto* skin = new Skin();
    return autoreleaseIfInitialised(skin, skin->initWithSpriteFrameName(spriteFrameName));
}

bool Skin::initWithFile(const std::string& fileName)
{
    // Kept because DisplayManager::addDisplay copies it into the display data, where
    // changeDisplayWithName looks for it.
    _displayName = fileName;
    return Sprite::initWithFile(fileName);
}

bool Skin::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    _displayName = spriteFrameName;
    return Sprite::initWithSpriteFrameName(spriteFrameName);
}

void Skin::updateArmatureTransform()
{
    setPosition(skinData.x, skinData.y);
    setRotationSkewX(skinData.skewX);
    setRotationSkewY(skinData.skewY);
    setScaleX(skinData.scaleX);
    setScaleY(skinData.scaleY);
}

// The plain world transform maps (0, 0) to the node's lower left corner. The anchor offset is
// applied first here, so (0, 0) maps to the anchor point in the world.
Mat4 Skin::getNodeToWorldTransformAR() const
{
    Mat4 transform = getNodeToWorldTransform();
    Mat4 toAnchor;
    Mat4::createTranslation(getAnchorPointInPoints().x, getAnchorPointInPoints().y, 0, &toAnchor);
    return transform * toAnchor;
}

// --- DecorativeDisplay -----------------------------------------------------------------------
DecorativeDisplay* DecorativeDisplay::create(DisplayData* data, Node* display)
{
    // Data and display may each be null; what is given is retained here and released by the
    // destructor.
    auto* decorative = new DecorativeDisplay();
    decorative->_data = data;
    decorative->_display = display;
    if (data)
        data->retain();
    if (display)
        display->retain();
    decorative->autorelease();
    return decorative;
}

DecorativeDisplay::~DecorativeDisplay()
{
    if (_data)
        _data->release();
    if (_display)
        _display->release();
}

// --- DisplayManager --------------------------------------------------------------------------
DisplayManager* DisplayManager::create(Bone* bone)
{
    auto* manager = new DisplayManager();
    return autoreleaseIfInitialised(manager, manager->init(bone));
}

DisplayManager::~DisplayManager()
{
    for (DecorativeDisplay* display : _displays)
        if (Node* node = display->getDisplay()) {
            // The back link goes first, so that an exit handler run by the removal does not reach
            // a bone being torn down.
            forgetBoneOf(node);
            node->removeFromParentAndCleanup(true);
        }
}

void DisplayManager::forgetBoneOf(Node* display) const
{
    // A display the game still holds outlives the bone: it no longer names it.
    if (auto* skin = dynamic_cast<Skin*>(display); skin && skin->getBone() == _bone)
        skin->setBone(nullptr);
    else if (auto* armature = dynamic_cast<Armature*>(display); armature && armature->getParentBone() == _bone)
        armature->setParentBone(nullptr);
}

// Called by the bone's destructor, as the manager may be held elsewhere. Without a bone, later
// displays are listed but attached to nothing, and the bounding box is empty.
void DisplayManager::forgetBone()
{
    for (DecorativeDisplay* display : _displays)
        if (Node* node = display->getDisplay())
            forgetBoneOf(node);
    _bone = nullptr;
}

bool DisplayManager::init(Bone* bone)
{
    // Not retained: the bone holds this manager, and holding it back would keep both alive for
    // good.
    _bone = bone;
    return true;
}

Node* DisplayManager::makeDisplay(DisplayData* data)
{
    if (!data)
        return nullptr;
    switch (data->displayType) {
    case CS_DISPLAY_ARMATURE:
        // The bone is passed along so that the new armature can climb through its holders and
        // detect that it nests itself.
        return Armature::create(data->displayName, _bone);
    case CS_DISPLAY_PARTICLE:
        // A plain node stands in for the particle system, so the display still has its slot in the
        // list.
        return Node::create();
    default: {
        Skin* skin = nullptr;
        if (SpriteFrameCache::getInstance()->getSpriteFrameByName(data->displayName))
            skin = Skin::createWithSpriteFrameName(data->displayName);
        // An empty skin takes the place of a missing frame: it can carry the skin data, and the
        // indexes of the displays after it stay the same.
        if (!skin) {
            log("Armature: no sprite frame %s", data->displayName.c_str());
            skin = Skin::create();
        }
        if (auto* sprite = dynamic_cast<SpriteDisplayData*>(data)) {
            skin->skinData.copy(&sprite->skinData);
            skin->updateArmatureTransform();
        }
        skin->setBone(_bone);
        return skin;
    }
    }
}

// Puts the display in slot `index`, replacing the one there; an index outside the list, negative
// ones included, appends. The new node joins the bone hidden and is shown at the end if its slot
// is the current one or nothing was selected. Added to an empty list it lands in slot 0 and is
// shown; the next one goes to slot 1 and stays hidden.
void DisplayManager::place(DecorativeDisplay* display, int index)
{
    // The old display's "exit" and the new one's "enter" handlers may free
    // the bone (and this manager, which it holds) or change the list.
    const NodeEventGuard keepBone(_bone);
    DecorativeDisplay* old = nullptr;
    if (index >= 0 && index < _displays.size()) {
        old = _displays.at(index);
        // The list may hold the last reference, and the old node is still needed after the
        // replacement.
        old->retain();
        if (old == _current)
            _current = nullptr;
        _displays.replace(index, display);
    } else {
        _displays.pushBack(display);
        index = static_cast<int>(_displays.size() - 1);
    }
    if (old) {
        if (Node* node = old->getDisplay())
            node->removeFromParentAndCleanup(true);
        old->release();
    }
    if (Node* node = display->getDisplay()) {
        node->setVisible(false);
        if (_bone)
            _bone->addChild(node);
    }
    // Checked again because the handlers above may have moved or removed the display. The change
    // is forced since the current index may already equal this slot while its display is new.
    if (index < _displays.size() && _displays.at(index) == display && (index == _currentIndex || _currentIndex < 0))
        changeDisplayWithIndex(index, true);
}

// Makes display data that describes a ready-made node, so that lookup by name and the render node
// type work for it too. A null node gives a slot that shows nothing.
void DisplayManager::addDisplay(Node* display, int index)
{
    DisplayData* data = nullptr;
    if (auto* skin = dynamic_cast<Skin*>(display)) {
        skin->setBone(_bone);
        auto* spriteData = SpriteDisplayData::create();
        spriteData->displayName = skin->getDisplayName();
        data = spriteData;
    } else if (auto* armature = dynamic_cast<Armature*>(display)) {
        data = ArmatureDisplayData::create();
        data->displayName = armature->getName();
    } else {
        data = DisplayData::create();
    }
    place(DecorativeDisplay::create(data, display), index);
}

void DisplayManager::addDisplay(DisplayData* displayData, int index)
{
    if (!displayData)
        return;
    place(DecorativeDisplay::create(displayData, makeDisplay(displayData)), index);
}

void DisplayManager::removeDisplay(int index)
{
    if (index < 0 || index >= _displays.size())
        return;
    // Out of the list before its node leaves: the node's handlers may change
    // the list or free the bone.
    const NodeEventGuard keepBone(_bone);
    DecorativeDisplay* display = _displays.at(index);
    display->retain();
    // Removing the display shown leaves none selected; no neighbour takes over. Removing an
    // earlier one shifts the index: with slot 2 current, removing slot 0 makes it 1, which is
    // still the same display.
    if (display == _current) {
        _current = nullptr;
        _currentIndex = -1;
    } else if (index < _currentIndex) {
        --_currentIndex;
    }
    _displays.erase(_displays.begin() + index);
    if (Node* node = display->getDisplay())
        node->removeFromParentAndCleanup(true);
    display->release();
}

// A negative index hides the current display and selects none; one past the end is ignored, and
// the current display stays.
void DisplayManager::changeDisplayWithIndex(int index, bool force)
{
    if (index >= _displays.size())
        return;
    _forceChangeDisplay = force;
    if (index == _currentIndex && _current && !force)
        return;
    // Hidden before the new one is shown, so that a forced change to the same display ends with it
    // visible.
    if (_current && _current->getDisplay())
        _current->getDisplay()->setVisible(false);
    _currentIndex = index < 0 ? -1 : index;
    _current = index < 0 ? nullptr : _displays.at(index);
    // Uses the manager's own flag, so switching displays while the manager is hidden does not make
    // one appear.
    if (_current && _current->getDisplay())
        _current->getDisplay()->setVisible(_visible);
}

// Picks the first display of that name if several share it; an unknown name changes nothing.
void DisplayManager::changeDisplayWithName(const std::string& name, bool force)
{
    for (ssize_t i = 0; i < _displays.size(); ++i) {
        DisplayData* data = _displays.at(i)->getDisplayData();
        if (data && data->displayName == name) {
            changeDisplayWithIndex(static_cast<int>(i), force);
            return;
        }
    }
}

int DisplayManager::getDisplayRenderNodeType() const
{
    return _current && _current->getDisplayData() ? _current->getDisplayData()->displayType : -1;
}

void DisplayManager::setVisible(bool visible)
{
    _visible = visible;
    if (_current && _current->getDisplay())
        _current->getDisplay()->setVisible(visible);
}

Rect DisplayManager::getBoundingBox() const
{
    Node* node = getDisplayRenderNode();
    if (!node || !_bone)
        return Rect::ZERO;
    // The matrices apply from right to left: from the display's own space to the bone, then to the
    // armature. The result is an upright box in armature space.
    return transformedRect(Rect(0, 0, node->getContentSize().width, node->getContentSize().height),
                              _bone->getNodeToArmatureTransform() * node->getNodeToParentTransform());
}

Size DisplayManager::getContentSize() const
{
    Node* node = getDisplayRenderNode();
    return node ? node->getContentSize() : Size::ZERO;
}

Vec2 DisplayManager::getAnchorPoint() const
{
    Node* node = getDisplayRenderNode();
    return node ? node->getAnchorPoint() : Vec2::ZERO;
}

Vec2 DisplayManager::getAnchorPointInPoints() const
{
    Node* node = getDisplayRenderNode();
    return node ? node->getAnchorPointInPoints() : Vec2::ZERO;
}

// Takes a point in armature space and tests the upright box, not the picture, so the empty corners
// around a rotated display count as hits.
bool DisplayManager::containPoint(const Vec2& point) const
{
    return _visible && _current && getBoundingBox().containsPoint(point);
}

// --- Bone ------------------------------------------------------------------------------------
Bone* Bone::create()
{
    auto* bone = new Bone();
    return autoreleaseIfInitialised(bone, bone->init());
}

Bone* Bone::create(const std::string& name)
{
    auto* bone = new Bone();
    return autoreleaseIfInitialised(bone, bone->init(name));
}

Bone::Bone() = default;

Bone::~Bone()
{
    // What outlives this bone (held by the game) no longer names it.
    for (Bone* child : _childBones)
        if (child->_parentBone == this)
            child->_parentBone = nullptr;
    if (_childArmature && _childArmature->getParentBone() == this)
        _childArmature->setParentBone(nullptr);
    if (_displayManager)
        _displayManager->forgetBone();
    if (_tween)
        _tween->init(nullptr);
    // Entries can be null if init failed before making them. The links back to this bone are cut
    // above, as others may keep these objects alive.
    for (Ref* held : std::initializer_list<Ref*>{_displayManager, _tween, _tweenData, _worldInfo, _boneData})
        if (held)
            held->release();
}

bool Bone::init() { return init(""); }

bool Bone::init(const std::string& name)
{
    if (!Node::init())
        return false;
    setName(name);
    // The helpers are made once; initialising the bone again renames it and keeps them.
    if (!_tweenData) {
        _tweenData = FrameData::create();
        _tweenData->retain();
        _worldInfo = BaseData::create();
        _worldInfo->retain();
        _tween = Tween::create(this);
        _tween->retain();
        _displayManager = DisplayManager::create(this);
        _displayManager->retain();
    }
    return true;
}

void Bone::setBoneData(BoneData* data)
{
    if (!data || data == _boneData)
        return;
    data->retain();
    if (_boneData)
        _boneData->release();
    _boneData = data;
    setName(data->name);
    // Display i of the data goes to slot i, replacing what is there, so that a frame's display
    // index picks the intended one. The pose comes after this loop because an index beyond the
    // list would be ignored.
    for (ssize_t i = 0; i < data->displayDataList.size(); ++i)
        _displayManager->addDisplay(data->displayDataList.at(i), static_cast<int>(i));
    applyPose();
}

void Bone::addChildBone(Bone* child)
{
    if (!child) {
        log("-----Bone::addChildBone: null bone----");
        return;
    }
    if (child == this) {
        log("-----Bone::addChildBone: a bone cannot be its own child bone----");
        return;
    }
    if (_childBones.contains(child)) {
        log("-----Bone::addChildBone: the bone is already a child bone of this one----");
        return;
    }
    // A bone above this one, by bone links or in the tree, would make a
    // cycle that no removal ends.
    bool above = isWithin(this, child);
    for (const Bone* bone = _parentBone; bone && !above; bone = bone->_parentBone)
        above = bone == child;
    if (above) {
        log("-----Bone::addChildBone: a bone cannot be added below itself----");
        return;
    }
    // Its old parents may hold it alone; the handlers its move runs may free this bone.
    const NodeEventGuard keep(this), keepChild(child);
    // Detached without recursion, so the child brings its own child bones along.
    if (child->_parentBone)
        child->_parentBone->removeChildBone(child, false);
    // Covers a child that hangs directly from an armature or another node. Without cleanup its
    // actions and schedules survive the move.
    if (child->getParent())
        child->removeFromParentAndCleanup(false);
    addChild(child);
    // Linked only where the tree took it (a refusal there says why).
    if (child->getParent() == this) {
        _childBones.pushBack(child);
        child->_parentBone = this;
    }
}

// With recursion the bones below are unlinked from each other too; without it they stay attached
// to `bone` and leave the tree with it. In a chain A, B, C, taking B from A leaves C on B, unless
// `recursion` is set.
void Bone::removeChildBone(Bone* bone, bool recursion)
{
    if (!bone || !_childBones.contains(bone))
        return;
    // The removals' exit handlers may free this bone (remove its armature).
    const NodeEventGuard keep(this), keepBone(bone);
    if (recursion)
        while (!bone->_childBones.empty())
            bone->removeChildBone(bone->_childBones.back(), true);
    bone->_parentBone = nullptr;
    _childBones.eraseObject(bone);
    bone->removeFromParentAndCleanup(true);
}

// Does nothing for a bone without a parent bone, even if it hangs directly from the armature.
void Bone::removeFromParent(bool recursion)
{
    if (_parentBone)
        _parentBone->removeChildBone(this, recursion);
}

// Goes through the parent's methods, so that the cycle checks and both kinds of links are handled
// in one place.
void Bone::setParentBone(Bone* parent)
{
    if (parent)
        parent->addChildBone(this);
    else if (_parentBone)
        _parentBone->removeChildBone(this, false);
}

void Bone::setChildArmature(Armature* armature)
{
    if (armature == _childArmature)
        return;
    // The old armature forgets this bone before the new one learns of it, so the link reads the
    // same from both sides.
    if (_childArmature)
        _childArmature->setParentBone(nullptr);
    _childArmature = armature;
    if (armature)
        armature->setParentBone(this);
}

void Bone::setBlendFunc(const BlendFunc& blendFunc)
{
    if (blendFunc.src != _blendFunc.src || blendFunc.dst != _blendFunc.dst) {
        _blendFunc = blendFunc;
        _blendDirty = true;
    }
}

void Bone::applyPose()
{
    // The bone's setup pose; a bone without data sits at the identity pose.
    static const BaseData* const identity = new BaseData();
    const BaseData& origin = _boneData ? *_boneData : *identity;
    const FrameData& pose = *_tweenData;
    // Brings over the fields not computed below. Offsets and skews are then added, while scales
    // multiply: a setup x of 10 with a pose x of 5 gives 15, and scales of 2 and 0.5 give 1.
    _worldInfo->copy(&origin);
    _worldInfo->x = origin.x + pose.x;
    _worldInfo->y = origin.y + pose.y;
    _worldInfo->skewX = origin.skewX + pose.skewX;
    _worldInfo->skewY = origin.skewY + pose.skewY;
    _worldInfo->scaleX = origin.scaleX * pose.scaleX;
    _worldInfo->scaleY = origin.scaleY * pose.scaleY;
    setPosition(_worldInfo->x, _worldInfo->y);
    setRotationSkewX(_worldInfo->skewX);
    setRotationSkewY(_worldInfo->skewY);
    setScaleX(_worldInfo->scaleX);
    setScaleY(_worldInfo->scaleY);
    updateZOrder();
    updateColor();
    // Switches when the pose names another display, without force; a negative index hides the
    // display.
    if (pose.displayIndex != _displayManager->getCurrentDisplayIndex())
        _displayManager->changeDisplayWithIndex(pose.displayIndex, false);
    _boneTransformDirty = false;
}

void Bone::updateZOrder()
{
    const int zOrder = (_boneData ? _boneData->zOrder : 0) + (_tweenData ? _tweenData->zOrder : 0);
    // Setting the order makes the parent sort its children again, so an unchanged value is left
    // alone.
    if (zOrder != getLocalZOrder())
        setLocalZOrder(zOrder);
}

void Bone::updateColor()
{
    // A pose without colour info leaves the colour and opacity last set.
    if (!_tweenData || !_tweenData->isUseColorInfo)
        return;
    // The channels are narrowed to a byte, so they have to lie within 0 to 255.
    setColor(Color3B(static_cast<uint8_t>(_tweenData->r), static_cast<uint8_t>(_tweenData->g),
                     static_cast<uint8_t>(_tweenData->b)));
    setOpacity(static_cast<uint8_t>(_tweenData->a));
    // The bone draws nothing itself; cascading passes its tint and opacity down to its displays
    // and child bones.
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
}

// Multiplies the parents' transforms in from the left, up to but not including the armature. A
// bone at x 5 under an unscaled, unrotated parent bone at x 10 ends at 15. For a bone without an
// armature the walk goes on to the root of the tree.
Mat4 Bone::getNodeToArmatureTransform() const
{
    Mat4 transform = getNodeToParentTransform();
    for (const Node* node = getParent(); node && node != _armature; node = node->getParent())
        transform = node->getNodeToParentTransform() * transform;
    return transform;
}

// --- BatchNode -------------------------------------------------------------------------------
BatchNode* BatchNode::create()
{
    auto* node = new BatchNode();
    return autoreleaseIfInitialised(node, node->init());
}

bool BatchNode::init() { return Node::init(); }

// --- Armature --------------------------------------------------------------------------------
Armature* Armature::create()
{
    auto* armature = new Armature();
    return autoreleaseIfInitialised(armature, armature->init());
}

Armature* Armature::create(const std::string& name)
{
    auto* armature = new Armature();
    return autoreleaseIfInitialised(armature, armature->init(name));
}

Armature* Armature::create(const std::string& name, Bone* parentBone)
{
    auto* armature = new Armature();
    return autoreleaseIfInitialised(armature, armature->init(name, parentBone));
}

Armature::Armature() = default;

Armature::~Armature()
{
    // Bones the game still holds no longer name this armature.
    for (Bone* bone : _boneList)
        if (bone->getArmature() == this)
            bone->setArmature(nullptr);
    if (_animation)
        _animation->release();
    if (_armatureData)
        _armatureData->release();
}

bool Armature::init() { return init(""); }

bool Armature::init(const std::string& name, Bone* parentBone)
{
    // Set before the rest of the setup, whose nesting check starts from this bone.
    _parentBone = parentBone;
    return init(name);
}

bool Armature::init(const std::string& name)
{
    if (!Node::init())
        return false;
    // Initialising again starts from an empty armature, without the bones of the earlier data.
    removeAllChildren();
    _boneDic.clear();
    _boneList.clear();
    setName(name);
    setAnimation(ArmatureAnimation::create(this));
    // An unnamed armature is valid: it has an animation object but no data and no bones, which can
    // be added later.
    if (name.empty())
        return true;
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    ArmatureData* data = manager->getArmatureData(name);
    if (!data) {
        log("Armature: no armature data named %s", name.c_str());
        return false;
    }
    // Loaded files cannot nest an armature in itself; data made by a script can.
    int levels = 0;
    // Climbs from the holding bone to its armature, then to the bone holding that one. If A holds
    // B and B holds A, the inner A passes B, meets the outer A and is refused. With distinct
    // names, 63 holders are accepted and 64 are not.
    for (Bone* holder = _parentBone; holder && holder->getArmature(); holder = holder->getArmature()->getParentBone()) {
        if (holder->getArmature()->getName() == name || ++levels >= kMaxNestedArmatures) {
            log("Armature: %s nests itself or more than 64 armatures deep", name.c_str());
            return false;
        }
    }
    setArmatureData(data);
    _animation->setAnimationData(manager->getAnimationData(name));
    // A bone already built as an ancestor of an earlier one is found by createBone and not built
    // twice.
    for (const std::string& boneName : data->boneOrder)
        createBone(boneName);
    return true;
}

// Returns the existing bone of that name, or null if the data has none. Otherwise it builds the
// missing ancestors first: for hand under arm under body, the list is hand, arm, body, and walking
// it backwards makes body, arm, hand. The last one built is the bone asked for.
Bone* Armature::createBone(const std::string& boneName)
{
    if (Bone* existing = getBone(boneName))
        return existing;
    if (!_armatureData || !_armatureData->getBoneData(boneName))
        return nullptr;
    // The bone and its ancestors not built yet, nearest first; data made by
    // a script may name parents in a cycle, which is refused.
    std::vector<BoneData*> missing;
    std::unordered_set<std::string> seen;
    for (std::string name = boneName; !name.empty() && !getBone(name);) {
        BoneData* data = _armatureData->getBoneData(name);
        // An ancestor without data ends the chain; addBone then hangs the topmost bone directly
        // from the armature.
        if (!data)
            break;
        if (!seen.insert(name).second) {
            log("Armature: the bones of %s form a cycle through %s", getName().c_str(), name.c_str());
            return nullptr;
        }
        missing.push_back(data);
        name = data->parentName;
    }
    Bone* bone = nullptr;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        bone = Bone::create((*it)->name);
        // Has to come before the bone data: setting that may build nested armatures, whose nesting
        // check reads the armature of this bone.
        bone->setArmature(this);
        bone->setBoneData(*it);
        addBone(bone, (*it)->parentName);
    }
    return bone;
}

void Armature::addBone(Bone* bone, const std::string& parentName)
{
    // Names are unique within an armature; a second bone with a taken name is ignored.
    if (!bone || _boneDic.at(bone->getName()))
        return;
    // The bone's "enter" handler may free this armature (remove it), or the bone.
    const NodeEventGuard keep(this), keepBone(bone);
    bone->setArmature(this);
    bone->getTween()->setAnimation(_animation);
    // An empty or unknown parent name makes this a root bone, attached to the armature itself.
    Bone* parent = parentName.empty() ? nullptr : getBone(parentName);
    if (parent)
        parent->addChildBone(bone);
    else
        addChild(bone);
    // A handler may have added a bone of that name meanwhile.
    if (_boneDic.at(bone->getName()))
        return;
    _boneDic.insert(bone->getName(), bone);
    _boneList.push_back(bone);
}

// Moves the bone with the bones below it; an empty or unknown parent name puts it directly under
// the armature. The name map and the bone list stay as they are, since the bone does not leave the
// armature.
void Armature::changeBoneParent(Bone* bone, const std::string& parentName)
{
    if (!bone)
        return;
    // The handlers of its move may free this armature, or the bone.
    const NodeEventGuard keep(this), keepBone(bone);
    if (bone->getParentBone())
        bone->getParentBone()->removeChildBone(bone, false);
    else
        bone->removeFromParentAndCleanup(false);
    if (Bone* parent = getBone(parentName))
        parent->addChildBone(bone);
    else if (!bone->getParent())
        addChild(bone);
}

void Armature::removeBone(Bone* bone, bool recursion)
{
    // Compares the bone itself and not just its name, so another bone of the same name is not
    // removed in its place.
    if (!bone || _boneDic.at(bone->getName()) != bone)
        return;
    // The exit handlers of the removals may free this armature.
    const NodeEventGuard keep(this), keepBone(bone);
    // Goes through removeBone rather than removeChildBone, so that the bones below leave the name
    // map and the list as well.
    if (recursion)
        while (!bone->getChildBones().empty())
            removeBone(bone->getChildBones().back(), true);
    bone->setArmature(nullptr);
    // A handler of a removal below may have removed it already.
    const auto listed = std::find(_boneList.begin(), _boneList.end(), bone);
    if (listed == _boneList.end())
        return;
    _boneList.erase(listed);
    _boneDic.erase(bone->getName());
    if (bone->getParentBone())
        bone->getParentBone()->removeChildBone(bone, false);
    else
        bone->removeFromParentAndCleanup(true);
}

// Takes a point in armature space and returns the hit bone with the highest local z order, or
// null. Among equal orders the one the map visits last wins.
Bone* Armature::getBoneAtPoint(float x, float y) const
{
    Bone* found = nullptr;
    int topZ = 0;
    for (const auto& entry : _boneDic) {
        Bone* bone = entry.second;
        if (bone->getDisplayManager()->containPoint(x, y) && (!found || bone->getLocalZOrder() >= topZ)) {
            found = bone;
            topZ = bone->getLocalZOrder();
        }
    }
    return found;
}

void Armature::setAnimation(ArmatureAnimation* animation)
{
    if (animation == _animation)
        return;
    // Retained before the old one is released, which may be what keeps the new one alive.
    if (animation)
        animation->retain();
    if (_animation)
        _animation->release();
    _animation = animation;
}

void Armature::setArmatureData(ArmatureData* data)
{
    if (data == _armatureData)
        return;
    if (data)
        data->retain();
    if (_armatureData)
        _armatureData->release();
    _armatureData = data;
}

// Sets the offset that would move the lower left corner of the box around all displays to the
// origin. Boxes starting at (-20, -5) and (10, 0) unite at (-20, -5) and give (20, 5).
void Armature::updateOffsetPoint()
{
    Rect box;
    bool first = true;
    for (const auto& entry : _boneDic) {
        const Rect bounds = entry.second->getDisplayManager()->getBoundingBox();
        // Bones showing nothing have an empty box, which would pull the union towards the origin.
        if (bounds.size.width <= 0 && bounds.size.height <= 0)
            continue;
        box = first ? bounds : box.unionWithRect(bounds);
        first = false;
    }
    _offsetPoint = Vec2(-box.origin.x, -box.origin.y);
}

void Armature::update(float dt)
{
    // A movement or frame handler may remove this armature.
    NodeEventGuard keep(this);
    if (_animation)
        _animation->update(dt);
    _armatureTransformDirty = false;
}

void Armature::onEnter()
{
    Node::onEnter();
    // Registers the per-frame update while the armature is in a running scene; onExit takes it off
    // again, so a detached armature stands still.
    scheduleUpdate();
}

void Armature::onExit()
{
    unscheduleUpdate();
    Node::onExit();
}

} // namespace cocostudio
