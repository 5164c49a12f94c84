// Every binding that takes a floating-point number, as the descriptions list
// them (tools/bindgen --float-bindings), and the hand-written ones listed
// below, called from Lua with NaN, +inf and -inf in each float: each refuses
// with one log line, a setter's getter answers what it answered before, and a
// factory makes nothing. With 1e38 and -5 in each float, no getter answers a
// number that is not finite. Every speed and time scale refuses -1 with one
// line and keeps what it had, and takes 0. A new float binding joins the
// table by itself; one that may take such a value is named, with the reason,
// below.

#include <string>
#include <vector>

#include "engine/ModelFixture.h"
#include "engine/SpriteFixture.h"
#include "BindingFixture.h"
#include "bindings/ProgramBindings.h"
#include "engine/cocos2d.h"
#include "engine/physics/NodePhysics.h"
#include "engine/physics/PhysicsWorld.h"
#include "extensions/ExtensionModules.h"
#include "script/LuaModuleRegister.h"
#include "support/LogCapture.h"
#include "support/SkeletonFixture.h"
#include "support/TempDir.h"

namespace bindingtest {
namespace {

// Bindings (`<Lua class>:<method>`) where a value that is no finite number
// is not refused, each with why.
const char kFloatExempt[] = R"lua(
return {
    -- Queries: the number is asked about, stored nowhere; the answer is as
    -- undefined as the question.
    queries = {
        "cc.AABB:containPoint", "cc.Camera:getDepthInView", "cc.Camera:project",
        "cc.ControlPotentiometer:angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint",
        "cc.ControlPotentiometer:distanceBetweenPointAndPoint", "cc.Director:convertToGL", "cc.Director:convertToUI",
        "cc.FadeOutTRTiles:testFunc", "cc.Node:convertToNodeSpace", "cc.Node:convertToNodeSpaceAR",
        "cc.Node:convertToWorldSpace", "cc.Node:convertToWorldSpaceAR", "cc.OBB:containPoint",
        "cc.ShuffleTiles:getDelta", "cc.TMXLayer:getPositionAt", "cc.TMXLayer:getTileAt",
        "cc.TileMapAtlas:getTileAt", "cc.UserDefault:getDoubleForKey", "cc.UserDefault:getFloatForKey",
        "ccexp.TMXLayer:getPositionAt", "ccexp.TMXLayer:getTileAt", "ccs.Armature:getBoneAtPoint",
        "ccs.ComAttribute:getFloat", "ccs.DisplayManager:containPoint", "ccui.Helper:restrictCapInsetRect",
        "ccui.Widget:hitTest", "ccui.Widget:isClippingParentContainsPoint", "cc.PhysicsBody:getVelocityAtLocalPoint",
        "cc.PhysicsBody:getVelocityAtWorldPoint", "cc.PhysicsBody:local2World", "cc.PhysicsBody:world2Local",
        "cc.PhysicsShape:containsPoint", "cc.PhysicsShapeCircle:calculateArea", "cc.PhysicsShapeCircle:calculateMoment",
        "cc.PhysicsWorld:getShape", "cc.PhysicsWorld:getShapes", "cc.PUParticleSystem3D:rotationOffset",
    },
    -- Called by the engine with the frame's time or while it draws; a script
    -- that calls them itself steps or draws once with what it gives.
    frames = {
        "cc.Action:step", "cc.Action:update", "cc.ActionManager:update", "cc.Component:update", "cc.DrawNode:onDraw",
        "cc.DrawNode:onDrawGLLine", "cc.DrawNode:onDrawGLPoint", "cc.Node:draw", "cc.Node:update", "cc.Node:visit",
        "cc.PUParticleSystem3D:forceUpdate", "cc.ScrollView:updateTweenAction", "cc.Timer:trigger",
        "cc.Timer:update", "ccs.ActionObject:simulationActionUpdate", "ccs.Frame:apply",
        "cc.PhysicsWorld:step", "cc.GLProgram:setUniformsForBuiltins", "cc.GLProgramState:apply",
        "cc.GLProgramState:applyGLProgram",
    },
    -- Filters that clamp their values: any number becomes one in the range
    -- (NaN its upper bound), so what is stored stays finite.
    clamped = {
        "cc.BrightnessFilter:create", "cc.BrightnessFilter:setParameter", "cc.ContrastFilter:create",
        "cc.ContrastFilter:setParameter", "cc.ExposureFilter:create", "cc.ExposureFilter:setParameter",
        "cc.GammaFilter:create", "cc.GammaFilter:setParameter", "cc.HazeFilter:create", "cc.HazeFilter:setParameter",
        "cc.SaturationFilter:create", "cc.SaturationFilter:setParameter",
    },
    -- Filters without a parameter: the number is read and dropped.
    ignored = {
        "cc.DropShadowFilter:create", "cc.DropShadowFilter:setParameter", "cc.SepiaFilter:create",
        "cc.TestFilter:create", "cc.TestFilter:setParameter",
    },
    -- The number is not read: the knob's turn ends wherever the touch lifts.
    unread = {
        "cc.ControlPotentiometer:potentiometerEnded",
    },
}
)lua";

// Speeds and time scales, with the argument that holds one: below 0 is
// refused with one line saying what stays ("is below 0; refused"), 0 holds
// time. Every float binding named like a speed is listed here or below.
const char kSpeeds[] = R"lua(
return {
    clocks = {
        ["cc.Scheduler:setTimeScale"] = 1, ["cc.Speed:setSpeed"] = 1, ["cc.Speed:create"] = 2,
        ["cc.PhysicsWorld:setSpeed"] = 1, ["ccs.ArmatureAnimation:setSpeedScale"] = 1,
        ["ccs.ActionTimeline:setTimeSpeed"] = 1, ["cc.Animate3D:setSpeed"] = 1, ["sp.SkeletonRenderer:setTimeScale"] = 1,
    },
    -- Named like a speed, but no clock: a particle's speed is its velocity
    -- (a negative one sends it the other way) and its spread.
    velocities = {["cc.ParticleSystem:setSpeed"] = true, ["cc.ParticleSystem:setSpeedVar"] = true},
}
)lua";

// Bindings where +inf means something (no limit, an immovable mass, an
// endless action), with the argument that takes it: +inf is kept without a
// line there, NaN and -inf are refused as everywhere. Every factory of an
// action whose first argument is its duration takes +inf as endless too.
const char kFloatPlusInfinity[] = R"lua(
return {
    ["cc.FiniteTimeAction:setDuration"] = 1, ["cc.CardinalSplineTo:initWithDuration"] = 1,
    ["cc.CatmullRomTo:initWithDuration"] = 1, ["cc.CatmullRomBy:initWithDuration"] = 1, ["cc.PhysicsBody:addMass"] = 1, ["cc.PhysicsBody:addMoment"] = 1,
    ["cc.PhysicsBody:setMass"] = 1, ["cc.PhysicsBody:setMoment"] = 1, ["cc.PhysicsBody:create"] = {1, 2},
    ["cc.PhysicsBody:setVelocityLimit"] = 1, ["cc.PhysicsBody:setAngularVelocityLimit"] = 1,
    ["cc.PhysicsBody:setLinearDamping"] = 1, ["cc.PhysicsBody:setAngularDamping"] = 1,
    ["cc.PhysicsJoint:setMaxForce"] = 1, ["cc.PhysicsShape:setMass"] = 1, ["cc.PhysicsShape:setMoment"] = 1,
    ["cc.PhysicsShape:setDensity"] = 1, ["cc.PUParticleSystem3D:setMaxVelocity"] = 1,
}
)lua";

// Hand-written bindings that take a float, in the form of the generated
// list: a hand-written binding that reads a float is added here.
const char kManualFloatBindings[] = R"lua(
local function m(class, method, args, file) return {class = class, method = method, kind = "member", args = args, line = file} end
local function f(class, method, args, file) return {class = class, method = method, kind = "static", args = args, line = file} end
local draw, node, actions = "lua_cocos2dx_draw_manual.cpp", "lua_cocos2dx_node_manual.cpp", "lua_cocos2dx_menu_action_manual.cpp"
local physics, spine, ui = "lua_physics_manual.cpp", "lua_spine_manual.cpp", "lua_ui_manual.cpp"
return {
    m("cc.DrawNode", "drawPolygon", {"Vec2s", "count3", "Color4F", "float", "Color4F"}, draw),
    m("cc.DrawNode", "drawSolidPoly", {"Vec2s", "count3", "Color4F"}, draw),
    m("cc.DrawNode", "drawPoly", {"Vec2s", "count3", "bool", "Color4F"}, draw),
    m("cc.DrawNode", "drawPoints", {"Vec2s", "count3", "Color4F"}, draw),
    m("cc.DrawNode", "drawCardinalSpline", {"Vec2s", "float", "int", "Color4F"}, draw),
    m("cc.DrawNode", "drawCatmullRom", {"Vec2s", "int", "Color4F"}, draw),
    m("cc.Scheduler", "scheduleScriptFunc", {"function", "float", "bool"}, node),
    m("cc.Node", "setContentSize", {"Size"}, node),
    m("cc.Node", "setContentSize", {"float", "float"}, node),
    m("cc.Node", "setAnchorPoint", {"Vec2"}, node),
    m("cc.Node", "setAnchorPoint", {"float", "float"}, node),
    m("cc.Node", "setAdditionalTransform", {"AffineTransform"}, node),
    m("cc.Node", "setAdditionalTransform", {"Mat4"}, node),
    m("cc.Node", "setRotationQuat", {"Quaternion"}, node),
    f("cc.BezierBy", "create", {"float", "Vec2s"}, actions),
    f("cc.BezierTo", "create", {"float", "Vec2s"}, actions),
    f("cc.CardinalSplineBy", "create", {"float", "Vec2s", "float"}, actions),
    f("cc.CatmullRomBy", "create", {"float", "Vec2s"}, actions),
    f("cc.CatmullRomTo", "create", {"float", "Vec2s"}, actions),
    m("cc.GLProgram", "setUniformLocationF32", {"int", "float", "float", "float", "float"}, "lua_cocos2dx_glprogram_manual.cpp"),
    m("cc.GLProgram", "setUniformLocationWithMatrix2fv", {"int", "Mat2", "int"}, "lua_cocos2dx_glprogram_manual.cpp"),
    m("cc.GLProgram", "setUniformLocationWithMatrix3fv", {"int", "Mat3", "int"}, "lua_cocos2dx_glprogram_manual.cpp"),
    m("cc.GLProgram", "setUniformLocationWithMatrix4fv", {"int", "Mat4", "int"}, "lua_cocos2dx_glprogram_manual.cpp"),
    m("cc.Layer", "setAccelerometerInterval", {"float"}, "lua_cocos2dx_layer_manual.cpp"),
    f("cc.PhysicsBody", "createPolygon", {"Vec2s", "PhysicsMaterial", "Vec2"}, physics),
    f("cc.PhysicsBody", "createEdgeChain", {"Vec2s", "PhysicsMaterial", "float"}, physics),
    f("cc.PhysicsBody", "createEdgePolygon", {"Vec2s", "PhysicsMaterial", "float"}, physics),
    f("cc.PhysicsShapePolygon", "create", {"Vec2s", "PhysicsMaterial", "Vec2"}, physics),
    f("cc.PhysicsShapeEdgePolygon", "create", {"Vec2s", "PhysicsMaterial", "float"}, physics),
    f("cc.PhysicsShapeEdgeChain", "create", {"Vec2s", "PhysicsMaterial", "float"}, physics),
    f("sp.SkeletonAnimation", "create", {"skeleton", "atlas", "float"}, spine),
    m("sp.SkeletonAnimation", "addAnimation", {"int", "animation", "bool", "float"}, spine),
    m("ccui.LayoutParameter", "setMargin", {"Margin"}, ui),
}
)lua";

// What the table calls: receivers that no argument-free factory makes, and
// ordinary values for every other argument.
const char kFloatTable[] = R"lua(
local list, exemptGroups, plusInfinity, dir, speeds, manual = ...
for _, entry in ipairs(manual) do list[#list + 1] = entry end
local exempt = {}
for group, names in pairs(exemptGroups) do
    for _, name in ipairs(names) do exempt[name] = group end
end

-- The game's classes sit in the tables of their modules.
local gameModules = {"InteractiveClass", "FingerGestures"}

local function classTable(luaType)
    for _, module in ipairs(gameModules) do
        local found = type(_G[module]) == "table" and rawget(_G[module], luaType)
        if type(found) == "table" then return found end
    end
    local t = _G
    for part in luaType:gmatch("[^.]+") do
        if type(t) ~= "table" then return nil end
        t = t[part]
    end
    return t
end

local move = function() return cc.MoveBy:create(1, {x = 1, y = 1}) end
local image = dir .. "box.png"
local size = {width = 2, height = 2}
local origin = {x = 0, y = 0}
local white = {r = 255, g = 255, b = 255}
local rect = {x = 0, y = 0, width = 4, height = 4}
local frame = function() return cc.SpriteFrame:create(image, rect) end
local pointLight = function() return cc.PointLight:create({x = 0, y = 0, z = 0}, white, 10) end
local body = function() return cc.PhysicsBody:createBox(size) end
local physicsScene = cc.Scene:createWithPhysics()
local tmx = '<map version="1.0" orientation="orthogonal" width="2" height="2" tilewidth="4" tileheight="4"></map>'
local receivers = {
    ["cc.PhysicsShape"] = function() return cc.PhysicsShapeBox:create(size) end,
    ["cc.PhysicsWorld"] = function() return physicsScene:getPhysicsWorld() end,
    ["cc.PhysicsJoint"] = function() return cc.PhysicsJointPin:construct(body(), body(), origin) end,
    ["cc.PhysicsJointDistance"] = function() return cc.PhysicsJointDistance:construct(body(), body(), origin, origin) end,
    ["cc.PhysicsJointLimit"] = function() return cc.PhysicsJointLimit:construct(body(), body(), origin, origin, 0, 1) end,
    ["cc.PhysicsJointSpring"] = function()
        return cc.PhysicsJointSpring:construct(body(), body(), origin, origin, 1, 0)
    end,
    ["cc.PhysicsJointGroove"] = function()
        return cc.PhysicsJointGroove:construct(body(), body(), origin, {x = 10, y = 0}, origin)
    end,
    ["cc.PhysicsJointRotarySpring"] = function() return cc.PhysicsJointRotarySpring:construct(body(), body(), 1, 0) end,
    ["cc.PhysicsJointRotaryLimit"] = function() return cc.PhysicsJointRotaryLimit:construct(body(), body(), 0, 1) end,
    ["cc.PhysicsJointRatchet"] = function() return cc.PhysicsJointRatchet:construct(body(), body(), 0, 1) end,
    ["cc.PhysicsJointGear"] = function() return cc.PhysicsJointGear:construct(body(), body(), 0, 1) end,
    ["cc.PhysicsJointMotor"] = function() return cc.PhysicsJointMotor:construct(body(), body(), 1) end,
    ["cc.TransitionFadeTR"] = function() return cc.TransitionFadeTR:create(1, cc.Scene:create()) end,
    ["cc.TransitionPageTurn"] = function() return cc.TransitionPageTurn:create(1, cc.Scene:create(), false) end,
    ["cc.Action"] = move,
    ["cc.FiniteTimeAction"] = move,
    ["cc.ActionInterval"] = move,
    ["cc.Speed"] = function() return cc.Speed:create(move(), 1) end,
    ["cc.EaseRateAction"] = function() return cc.EaseIn:create(move(), 2) end,
    ["cc.EaseElastic"] = function() return cc.EaseElasticIn:create(move(), 0.3) end,
    ["cc.EaseBezierAction"] = function() return cc.EaseBezierAction:create(move()) end,
    ["cc.Ripple3D"] = function() return cc.Ripple3D:create(1, size, origin, 1, 1, 1) end,
    ["cc.Twirl"] = function() return cc.Twirl:create(1, size, origin, 1, 1) end,
    ["cc.Waves"] = function() return cc.Waves:create(1, size, 1, 1, true, true) end,
    ["cc.Waves3D"] = function() return cc.Waves3D:create(1, size, 1, 1) end,
    ["cc.WavesTiles3D"] = function() return cc.WavesTiles3D:create(1, size, 1, 1) end,
    ["cc.JumpTiles3D"] = function() return cc.JumpTiles3D:create(1, size, 1, 1) end,
    ["cc.Liquid"] = function() return cc.Liquid:create(1, size, 1, 1) end,
    ["cc.Lens3D"] = function() return cc.Lens3D:create(1, size, origin, 1) end,
    ["cc.FadeOutTRTiles"] = function() return cc.FadeOutTRTiles:create(1, size) end,
    ["cc.TurnOffTiles"] = function() return cc.TurnOffTiles:create(1, size) end,
    ["cc.ShuffleTiles"] = function() return cc.ShuffleTiles:create(1, size, 1) end,
    ["cc.BaseLight"] = pointLight,
    ["cc.PointLight"] = pointLight,
    ["cc.DirectionLight"] = function() return cc.DirectionLight:create({x = 0, y = 0, z = 1}, white) end,
    ["cc.SpotLight"] = function()
        return cc.SpotLight:create({x = 0, y = 0, z = 1}, {x = 0, y = 0, z = 0}, white, 0.2, 0.4, 10)
    end,
    ["cc.SpriteFrame"] = frame,
    ["cc.AnimationFrame"] = function() return cc.AnimationFrame:create(frame(), 1, {}) end,
    ["cc.GLView"] = function() return cc.Director:getInstance():getOpenGLView() end,
    ["cc.ParticleSystem"] = function() return cc.ParticleSystemQuad:createWithTotalParticles(5) end,
    ["cc.ProgressTimer"] = function() return cc.ProgressTimer:create(cc.Sprite:create(image)) end,
    ["cc.EventMouse"] = function() return cc.EventMouse:new(0) end,
    ["cc.GridBase"] = function() return cc.GridBase:create(size) end,
    -- A state of its own: the sprites' shared one would keep what the table sets.
    ["cc.GLProgramState"] = function() return cc.GLProgramState:create(cc.Sprite:create(image):getGLProgram()) end,
    ["cc.Animate3D"] = function() return cc.Animate3D:create(cc.Animation3D:create(dir .. "rig.json")) end,
    ["cc.Timer"] = function() return finiteTimer end,
    ["cc.GLProgram"] = function() return cc.Sprite:create(image):getGLProgram() end,
    ["cc.CatmullRomTo"] = function() return cc.CatmullRomTo:create(1, {{x = 0, y = 0}, {x = 4, y = 4}}) end,
    ["cc.CatmullRomBy"] = function() return cc.CatmullRomBy:create(1, {{x = 0, y = 0}, {x = 4, y = 4}}) end,
    ["MusicManager"] = function() return MusicManager:getInstance() end,
    ["cc.TMXTiledMap"] = function() return cc.TMXTiledMap:createWithXML(tmx, dir) end,
    ["ccexp.TMXTiledMap"] = function() return ccexp.TMXTiledMap:createWithXML(tmx, dir) end,
    ["GesturesPageTableView"] = function()
        return FingerGestures.GesturesPageTableView:create(InteractiveClass.GesturesBaseLayer:create(), size, origin)
    end,
    ["ButtonItem"] = function() return FingerGestures.ButtonItem:create(image) end,
    ["sp.SkeletonRenderer"] = function() return sp.SkeletonRenderer:createWithFile(dir .. "hero.json", dir .. "hero.atlas") end,
    ["sp.SkeletonAnimation"] = function() return sp.SkeletonAnimation:create(dir .. "hero.json", dir .. "hero.atlas") end,
}

local function make(luaType)
    local custom = receivers[luaType]
    if custom then return custom() end
    local cls = classTable(luaType)
    if type(cls) ~= "table" then return nil end
    for _, name in ipairs({"create", "new", "getInstance"}) do
        local factory = cls[name]
        if type(factory) == "function" then
            local ok, object = pcall(factory, cls)
            if ok and object ~= nil and tolua.type(object) == luaType then return object end
        end
    end
    return nil
end

local records = {
    Vec2 = function() return {x = 1, y = 1} end,
    Vec3 = function() return {x = 1, y = 1, z = 1} end,
    Vec4 = function() return {x = 1, y = 1, z = 1, w = 1} end,
    Quaternion = function() return {x = 0, y = 0, z = 0, w = 1} end,
    Size = function() return {width = 1, height = 1} end,
    Rect = function() return {x = 0, y = 0, width = 1, height = 1} end,
    AffineTransform = function() return {a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0} end,
    Mat4 = function() return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} end,
    Color4F = function() return {r = 1, g = 1, b = 1, a = 1} end,
    floats = function() return {1, 1} end,
    Mat2 = function() return {1, 0, 0, 1} end,
    Mat3 = function() return {1, 0, 0, 0, 1, 0, 0, 0, 1} end,
    Vec2s = function() return {{x = 0, y = 0}, {x = 4, y = 0}, {x = 4, y = 4}} end,
    Margin = function() return {left = 1, top = 1, right = 1, bottom = 1} end,
}
local ordinary = {
    float = function() return 1 end,
    int = function() return 1 end,
    bool = function() return false end,
    string = function() return "" end,
    ["function"] = function() return function() end end,
    unread = function() return nil end,
    count3 = function() return 3 end,
    skeleton = function() return dir .. "hero.json" end,
    atlas = function() return dir .. "hero.atlas" end,
    animation = function() return "walk" end,
}

local function value(kind)
    if records[kind] then return records[kind]() end
    if ordinary[kind] then return ordinary[kind]() end
    local objectType = kind:match("^object (.+)$")
    if objectType then return make(objectType) end
    if kind == "Color3B" then return {r = 1, g = 1, b = 1} end
    if kind == "Color4B" then return {r = 1, g = 1, b = 1, a = 1} end
    -- Lists of frames and user data: empty tables.
    if kind:match("^other cocos2d::Vector<") or kind == "other cocos2d::ValueMap" then return {} end
    if kind == "PhysicsMaterial" then return {density = 1, restitution = 0, friction = 0} end
    return nil
end

-- The places of the floats of a form: {argument, field, ...} down to the
-- number (a record's field, a point of a list of points).
local function floatSlots(args)
    local slots = {}
    local function walk(v, path)
        if type(v) == "number" then
            slots[#slots + 1] = path
        elseif type(v) == "table" then
            local keys = {}
            for k in pairs(v) do keys[#keys + 1] = k end
            table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
            for _, k in ipairs(keys) do
                local deeper = {unpack(path)}
                deeper[#deeper + 1] = k
                walk(v[k], deeper)
            end
        end
    end
    for i, kind in ipairs(args) do
        if kind == "float" then
            slots[#slots + 1] = {i}
        elseif records[kind] then
            walk(records[kind](), {i})
        end
    end
    return slots
end

local function place(args, slot, bad)
    local t = args
    for i = 1, #slot - 1 do t = t[slot[i]] end
    t[slot[#slot]] = bad
end

local function slotText(slot, bad)
    local parts = {}
    for i = 2, #slot do parts[#parts + 1] = tostring(slot[i]) end
    return "argument " .. slot[1] .. (#parts > 0 and ("." .. table.concat(parts, ".")) or "") .. " = " .. tostring(bad)
end

local function getterOf(receiver, method)
    local name = method:match("^set(.+)$")
    if not name then return nil end
    for _, prefix in ipairs({"get", "is"}) do
        local getter = receiver[prefix .. name]
        if type(getter) == "function" then
            return function()
                local ok, text = pcall(function() return dumpAll(getter(receiver)) end)
                return ok and text or nil
            end
        end
    end
    return nil
end

-- Runs fn(solve) inside the pre-solve handler of a real contact (a ball
-- resting on the ground in a world of its own) and answers what it answered.
local function withPreSolve(fn)
    local world = contactWorld()
    local answers
    local listener = cc.EventListenerPhysicsContact:create()
    listener:registerScriptHandler(function(contact, solve)
        if not answers then answers = {fn(solve)} end
        return true
    end, 54) -- EVENT_PHYSICS_CONTACT_PRESOLVE
    local dispatcher = cc.Director:getInstance():getEventDispatcher()
    dispatcher:addEventListenerWithFixedPriority(listener, 1)
    world:step(1 / 60)
    dispatcher:removeEventListener(listener)
    return answers
end
local handlerOnly = {["cc.PhysicsContactPreSolve"] = withPreSolve}

local faults, checked, used = {}, 0, {}
local function fault(entry, text) faults[#faults + 1] = entry.class .. ":" .. entry.method .. " (" .. entry.line .. "): " .. text end

local function invoke(entry, receiver, args)
    local getter = entry.kind == "member" and getterOf(receiver, entry.method)
    local before = getter and getter()
    finiteRefusals()
    local ok, err = pcall(receiver[entry.method], receiver, unpack(args, 1, #entry.args))
    local lines, belowZero = finiteRefusals()
    local after = getter and getter()
    return nil, ok, err, lines, before, after, belowZero
end

local function call(entry, slot, bad)
    local args = {}
    for i, kind in ipairs(entry.args) do args[i] = value(kind) end
    if slot then place(args, slot, bad) end
    local within = handlerOnly[entry.class]
    if within then
        local answers = within(function(receiver) return invoke(entry, receiver, args) end)
        if not answers then return "no " .. entry.class .. " handler ran" end
        return unpack(answers, 1, 7)
    end
    local receiver
    if entry.kind == "member" then
        receiver = make(entry.class)
        if receiver == nil then return "no receiver" end
    else
        receiver = classTable(entry.class)
        if type(receiver) ~= "table" then return "no class table" end
    end
    return invoke(entry, receiver, args)
end

-- Sprite filters made with a refused value keep their defaults, as a
-- filter's setter keeps what it had; every other factory answers nil.
local function keepsDefaults(entry)
    return entry.class:match("Filter$") ~= nil
end

-- Whether +inf in `slot` is a value with a meaning: listed, or the duration
-- of an action factory (what the ordinary call made has one).
local function takesPlusInfinity(entry, slot, made)
    if #slot > 1 then return false end
    local listed = plusInfinity[entry.class .. ":" .. entry.method]
    if type(listed) == "number" then return slot[1] == listed end
    if type(listed) == "table" then
        for _, i in ipairs(listed) do if slot[1] == i then return true end end
        return false
    end
    return entry.kind ~= "member" and slot[1] == 1 and type(made) == "userdata" and type(made.getDuration) == "function" and
        type(made.startWithTarget) == "function"
end

-- A getter's text with a number that is not finite in it.
local function notFinite(text)
    return type(text) == "string" and (text:find("%f[%w]nan%f[%W]") or text:find("%f[%w]inf%f[%W]")) ~= nil
end

-- The speed rule for one listed clock: -1 refused with one line, 0 taken.
local function checkClock(entry, argument)
    local slot = {argument}
    local _, ok, err, lines, before, after, belowZero = call(entry, slot, -1)
    checked = checked + 1
    if not ok then
        fault(entry, "speed -1: raises " .. tostring(err))
    elseif belowZero ~= 1 or lines ~= 0 then
        fault(entry, "speed -1: " .. belowZero .. " lines saying it is below 0 and refused")
    elseif entry.kind ~= "member" and type(err) == "userdata" then
        fault(entry, "speed -1: refused, but answers " .. tostring(err))
    elseif before ~= after then
        fault(entry, "speed -1: getter answers " .. tostring(after) .. ", was " .. tostring(before))
    end
    local _, ok0, err0, lines0, _, after0, belowZero0 = call(entry, slot, 0)
    if not ok0 then
        fault(entry, "speed 0: raises " .. tostring(err0))
    elseif lines0 + belowZero0 ~= 0 then
        fault(entry, "speed 0: refused, but 0 holds time")
    elseif type(after0) == "string" and after0 ~= "0" then
        fault(entry, "speed 0: getter answers " .. tostring(after0))
    end
end

local clocksSeen = {}
for _, entry in ipairs(list) do
    local name = entry.class .. ":" .. entry.method
    if speeds.clocks[name] then
        clocksSeen[name] = true
        checkClock(entry, speeds.clocks[name])
    elseif entry.method:find("Speed") or entry.method:find("TimeScale") then
        if not speeds.velocities[name] then fault(entry, "named like a speed: a clock or a velocity? (kSpeeds)") end
    end
    if exempt[name] then
        used[name] = true
    else
        local problem, ok, made, lines = call(entry, nil, nil)
        local err = made
        if problem then
            fault(entry, problem)
        elseif not ok then
            fault(entry, "raises with ordinary values: " .. tostring(err))
        elseif lines ~= 0 then
            fault(entry, "refuses ordinary values")
        else
            for _, slot in ipairs(floatSlots(entry.args)) do
                for _, bad in ipairs({0 / 0, math.huge, -math.huge}) do
                    local _, ok, err, lines, before, after = call(entry, slot, bad)
                    local where = slotText(slot, bad)
                    checked = checked + 1
                    if bad == math.huge and takesPlusInfinity(entry, slot, made) then
                        if not ok then
                            fault(entry, where .. ": raises " .. tostring(err))
                        elseif lines ~= 0 then
                            fault(entry, where .. ": refused, but +inf means no end here")
                        elseif entry.kind ~= "member" and err.getDuration and err:getDuration() ~= math.huge then
                            fault(entry, where .. ": lasts " .. tostring(err:getDuration()) .. ", not for ever")
                        end
                    elseif not ok then
                        fault(entry, where .. ": raises " .. tostring(err))
                    elseif lines ~= 1 then
                        fault(entry, where .. ": " .. lines .. " refusal lines")
                    elseif entry.kind ~= "member" and type(err) == "userdata" and not keepsDefaults(entry) then
                        -- A factory that refused what it was given makes nothing.
                        fault(entry, where .. ": refused, but answers " .. tostring(err))
                    elseif before ~= after then
                        fault(entry, where .. ": getter answers " .. tostring(after) .. ", was " .. tostring(before))
                    end
                end
                -- Finite numbers at the ends of a float's range, and below
                -- 0: what is kept is finite (a default of +inf, no
                -- limit, may stay).
                for _, far in ipairs({1e38, -5}) do
                    local _, ok, err, _, before, after = call(entry, slot, far)
                    checked = checked + 1
                    if not ok then
                        fault(entry, slotText(slot, far) .. ": raises " .. tostring(err))
                    elseif notFinite(after) and after ~= before then
                        fault(entry, slotText(slot, far) .. ": getter answers " .. tostring(after))
                    end
                end
            end
        end
    end
end
for name, group in pairs(exempt) do
    if not used[name] then faults[#faults + 1] = name .. ": exempt (" .. group .. ") but no float binding has that name" end
end
for name in pairs(speeds.clocks) do
    if not clocksSeen[name] then faults[#faults + 1] = name .. ": a clock (kSpeeds) but no float binding has that name" end
end
return table.concat(faults, "\n"), checked, #list
)lua";

// Points at the capture on the running test's stack and owns nothing. finiteRefusals uses it
// without a check, so it must be set before any Lua code can call that function, and set back to
// null before the capture goes out of scope.
LogCapture* capturedLines = nullptr;

// What the program makes and a script reaches: the application object and a scheduler's timer.
class QuietApplication : public cocos2d::Application
{
public:
    bool applicationDidFinishLaunching() override { return true; }
};

// A timer with nothing behind it: triggering and cancelling do nothing, so the table can call the
// float setters of cc.Timer on it without a callback or a scheduler taking part. It reaches Lua as
// the global `finiteTimer`, which the table's receiver for cc.Timer returns.
class QuietTimer : public cocos2d::Timer
{
public:
    void trigger(float) override {}
    void cancel() override {}
};

// finiteRefusals(): the refusal lines logged since the last call, those of
// numbers that are not finite and those of speeds below 0.
int finiteRefusals(lua_State* L)
{
    // Two separate counts, because the table expects different things of them: a NaN or an
    // infinity must give exactly one line of the first kind, a speed of -1 exactly one of the
    // second and none of the first. Lines with neither text are not counted.
    int notFinite = 0, belowZero = 0;
    for (const std::string& line : capturedLines->lines()) {
        if (line.find("is not a finite number; refused") != std::string::npos)
            ++notFinite;
        if (line.find("is below 0; refused") != std::string::npos)
            ++belowZero;
    }
    // Emptying the capture makes each call answer only for the time since the one before. The
    // table calls this once right before the bound method, to throw away lines logged while the
    // receiver was made, and once right after it, to read the method's own.
    capturedLines->clear();
    // The order matters to the table, which unpacks the results as `lines, belowZero`.
    lua_pushinteger(L, notFinite);
    lua_pushinteger(L, belowZero);
    return 2;
}

// contactWorld(): a world of its own, not stepped by the frames, where a
// ball rests on the ground: its next step runs the pre-solve handlers.
cocos2d::Scene* contactScene = nullptr;

// Serves bindings that work only inside a pre-solve handler. The table's withPreSolve takes this
// world, adds a listener of type 54, steps the world once by 1/60 second and makes the bound call
// from within the handler, on the first contact only; later contacts of the same step find the
// answers already there.
int contactWorld(lua_State* L)
{
    // At most one such scene is alive. Asking for a new world ends the previous one, so a script
    // must not use a world from an earlier call.
    if (contactScene)
        contactScene->release();
    contactScene = cocos2d::physics::createSceneWithPhysics();
    // The scene comes autoreleased and owns the world. Without this reference, the next clearing
    // of the pool would take both away while Lua still holds the world's pointer.
    contactScene->retain();
    cocos2d::PhysicsWorld* world = cocos2d::physics::worldOf(contactScene);
    // Only the explicit step from Lua may move this world, so that the handler runs while the
    // table's listener is registered.
    world->setAutoStep(false);
    world->setGravity(cocos2d::Vec2(0, -200));
    cocos2d::PhysicsBody* ground = cocos2d::PhysicsBody::createEdgeSegment(cocos2d::Vec2(-100, 0), cocos2d::Vec2(100, 0));
    // The contact test mask of a body is 0 by default, and then its contacts are reported to no
    // listener. Ground and ball both get 1, so their contact reaches the pre-solve handler.
    ground->setContactTestBitmask(1);
    world->addBody(ground);
    cocos2d::PhysicsBody* ball = cocos2d::PhysicsBody::createCircle(5);
    ball->setContactTestBitmask(1);
    // A circle of radius 5 with its centre at height 5 has its lowest point at 5 - 5 = 0, the
    // height of the ground. It touches from the start, and the single step the table makes is
    // enough; a ball dropped from above would need many.
    ball->setPosition(cocos2d::Vec2(0, 5));
    world->addBody(ball);
    // Lua gets the bare pointer under its class name and no ownership. The reference to the scene
    // held here is what keeps the world valid.
    tolua_pushusertype(L, world, "cc.PhysicsWorld");
    return 1;
}

// Sets up a program small enough for a test but complete enough for the bindings: the script
// modules, a window, a running scene, and a folder with the picture and skeleton that the table's
// receivers load. It is built before each test and taken down after it.
class FiniteBindingsTest : public BindingTest
{
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        // Remembers the Lua state that already has the modules. The tests of this class can share
        // one state, which is then registered once; a different state gets its own registration.
        static lua_State* registered = nullptr;
        if (registered != L) { // every module, as the program registers them
            lua_module_register(L);
            lua_extension_modules_register();
            lua_game_modules_register(L);
            registered = L;
        }
        // Whatever the registrations left on the stack is dropped, so a test starts with an empty
        // one.
        lua_settop(L, 0);
        director = cocos2d::Director::getInstance();
        view = cocos2d::GLViewImpl::createWithRect("finite", cocos2d::Rect(0, 0, 480, 320));
        // The view has to be in place before a scene runs, since the director takes its window
        // size and drawing context from it.
        director->setOpenGLView(view);
        scene = cocos2d::Scene::create();
        director->runWithScene(scene);
        // runWithScene only queues the scene; the director makes it the running one at the start
        // of its next loop. One frame is therefore drawn here, so that the tests find a running
        // scene.
        director->mainLoop(1.0f / 60);
        // The pixel list must match the size given: 12 times 12 is 144. The table cuts frames of 4
        // by 4 from this picture, which fit inside it, and uses it for sprites, particles'
        // neighbours such as progress timers, and buttons.
        ASSERT_TRUE(sprite_fixtures::writePng(folder.file("box.png"),
                                              std::vector<cocos2d::Color4B>(144, cocos2d::Color4B(200, 0, 0, 255)), 12, 12));
        // The object is made for what its constructor writes into the folder. The table then opens
        // hero.json and hero.atlas there by name, so the object itself may go at the end of this
        // block.
        SkeletonFixture skeleton{folder};
    }

    void TearDown() override
    {
        // Shared objects and pooled ones go while the director still exists, because their
        // destructors may need it or the drawing context. The director follows, and the pool is
        // cleared a second time for objects that its destruction left there.
        releaseShared();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
        cocos2d::Director::destroyInstance();
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    // Pushes what the chunk returns.
    void push(const char* chunk)
    {
        // Loading only compiles the chunk. A syntax error shows up here with its message, apart
        // from errors raised while the chunk runs.
        ASSERT_EQ(luaL_loadstring(L, chunk), 0) << lua_tostring(L, -1);
        // Exactly one result is kept, even for a chunk that returns none or several. The callers
        // rely on this, as each push supplies one argument of the table's call.
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    }

    cocos2d::Director* director = nullptr;
    // Declared as the general type but always made as a GLViewImpl in SetUp, which is what allows
    // the cast where a test reads pixels.
    cocos2d::GLView* view = nullptr;
    cocos2d::Scene* scene = nullptr;
    // A new folder for each test. As a member it is destroyed after TearDown has run, so its files
    // are there as long as the engine's objects are.
    TempDir folder;
};

// The checking is done in Lua: this body prepares what the table needs, hands it the lists as
// arguments, and judges the text and the two numbers it returns. The steps must keep their order,
// since the stack itself carries the arguments.
TEST_F(FiniteBindingsTest, EveryFloatBindingRefusesNumbersThatAreNotFinite)
{
    // Constructing an application makes it the one Application::getInstance answers, and the
    // table's make() tries getInstance when `create` and `new` give nothing. It is never run; it
    // only has to live as long as the Lua call.
    QuietApplication application;
    auto* timer = new QuietTimer();
    timer->autorelease();
    // The cast makes the shared pointer that of the base class, the type the name "cc.Timer"
    // promises to the bindings.
    share("finiteTimer", static_cast<cocos2d::Timer*>(timer), "cc.Timer");
    // Read by the table when it builds a cc.Animate3D, which needs an animation from a file. It
    // must be written before the table runs.
    folder.write("rig.json", model_fixtures::kRigJson);
    LogCapture capture;
    // From here until it is set to null again, finiteRefusals may be called.
    capturedLines = &capture;
    lua_register(L, "finiteRefusals", finiteRefusals);
    lua_register(L, "contactWorld", contactWorld);

    // The function, its six arguments and later its three results are found by their place on the
    // stack, so nothing may lie in between.
    lua_settop(L, 0);
    // Compiled now but not run, so the function lies below the arguments pushed after it. For each
    // call it builds the arguments anew from their kinds: a Size becomes width 1 and height 1, a
    // plain float 1. A spoilt value placed in one call therefore cannot show up in the next.
    ASSERT_EQ(luaL_loadstring(L, kFloatTable), 0) << lua_tostring(L, -1);
    // The list is itself a Lua file, run at once for the table it returns. Each entry names its
    // class, method, kind (member or static), argument kinds and the line shown in a fault. A list
    // that cannot be read stops the test here.
    ASSERT_EQ(luaL_loadfile(L, FLOAT_BINDINGS_LIST), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    // An exempt binding is not tried with NaN, infinities or extreme numbers. The table also notes
    // which of these names it met, and a name that matches no listed binding becomes a fault, so
    // an entry cannot outlive the binding it excuses.
    push(kFloatExempt);
    // Each value is an argument's place or a list of places. It covers only a float passed
    // directly, not a field of a record. A factory needs no entry for its first argument if the
    // object it makes has both getDuration and startWithTarget; given +inf, that object must also
    // answer +inf as its duration.
    push(kFloatPlusInfinity);
    // The slash is part of the value, because the table appends file names directly, as in `dir ..
    // "box.png"`.
    lua_pushstring(L, (folder.path() + "/").c_str());
    // For each clock the table sends -1 and then 0. The first must leave the getter's answer as it
    // was, the second must be taken without a line. A listed method with "Speed" or "TimeScale" in
    // its name that is in neither group is a fault, so a new one has to be sorted into clocks or
    // velocities.
    push(kSpeeds);
    // The table appends these to the list read from the file and then treats both alike, so an
    // entry here gets the same calls as a generated one.
    push(kManualFloatBindings);
    // The six arguments must stand in the order the table unpacks them: list, exemptions, +inf,
    // folder, speeds, hand-written. Each binding is first called with ordinary values, and one
    // that fails then is not tried further. Otherwise every number among its arguments takes NaN,
    // +inf, -inf, 1e38 and -5 in turn. A Size holds two numbers and gives 2 x 5 = 10 checks, a
    // Mat4 gives 16 x 5 = 80.
    ASSERT_EQ(lua_pcall(L, 6, 3, 0), 0) << lua_tostring(L, -1);
    // Copied into a std::string while the result is still on the stack; Lua may free its own text
    // once the stack is cleared.
    const std::string faults = lua_tostring(L, -3);
    // Counts single calls with a changed number, not bindings. A clock adds one for its two speed
    // calls together.
    const int checked = static_cast<int>(lua_tointeger(L, -2));
    // Taken after the hand-written entries were appended, so it counts those too.
    const int listed = static_cast<int>(lua_tointeger(L, -1));
    lua_settop(L, 0);
    // The capture dies with this test, but the Lua function stays registered in the state, so the
    // pointer must not be left aimed at it.
    capturedLines = nullptr;
    // The world of the last pre-solve call is still held and has to go before TearDown destroys
    // the director. The pointer stays null if no binding asked for such a world, and is set to
    // null afterwards so that a later contactWorld does not release the scene twice.
    if (contactScene)
        contactScene->release();
    contactScene = nullptr;

    // Each fault is a line with the binding, the place and the value, such as "argument 1.x = nan:
    // 0 refusal lines", so comparing with the empty text prints them together. Getter answers are
    // compared as text, since NaN never equals itself. A method without a matching getter answers
    // nil both times and is judged by its log lines and result alone.
    EXPECT_EQ(faults, "");
    EXPECT_GT(listed, 700); // the descriptions' float bindings, not a stub of them
    // A lower bound against an empty success: if the bindings were listed but the loops over their
    // numbers found nothing to change, there would be no faults either.
    EXPECT_GT(checked, 1000);
}

// A uniform set at a location the program lacks leaves a GL error behind; a
// texture loaded after it is not refused for that error, nor is a read of
// the screen's pixels.
TEST_F(FiniteBindingsTest, AGLErrorAScriptLeftBehindFailsNoLaterTextureUpload)
{
    // 4 times 4 is 16 pixels. The file is new to this test, so loading it has to upload a texture
    // and cannot be answered from one loaded before.
    ASSERT_TRUE(sprite_fixtures::writePng(folder.file("later.png"),
                                          std::vector<cocos2d::Color4B>(16, cocos2d::Color4B(0, 200, 0, 255)), 4, 4));
    lua_pushstring(L, (folder.path() + "/").c_str());
    lua_setglobal(L, "dir");
    LogCapture log;
    // The order inside the snippet is the point: the sprite from box.png supplies a program, the
    // matrix set at location 9999 raises the GL error, and only then is later.png loaded. A
    // refused texture would give no sprite, and the answer would not be the type name, which comes
    // back in quotes because it is a Lua string.
    EXPECT_EQ(runSnippet(L, "local p = cc.Sprite:create(dir .. 'box.png'):getGLProgram() "
                            "p:setUniformLocationWithMatrix4fv(9999, {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}, 1) "
                            "return tolua.type(cc.Sprite:create(dir .. 'later.png'))"),
              "\"cc.Sprite\"");
    // The front line is read only when the expectation fails, and then the log holds at least the
    // line that was found.
    EXPECT_FALSE(log.contains("upload failed")) << log.lines().front();
    // A fresh error for the second half, through the setter for floats. The one raised before may
    // already have been taken off by the texture's upload, and the read below would then prove
    // nothing.
    runSnippet(L, "cc.Sprite:create(dir .. 'box.png'):getGLProgram():setUniformLocationF32(9999, 1)");
    // Room for one pixel of four bytes, matching the 1 by 1 area asked for.
    unsigned char pixel[4] = {};
    // Only the success of the read is judged, not the colour it brings back.
    EXPECT_TRUE(static_cast<cocos2d::GLViewImpl*>(view)->readPixels(0, 0, 1, 1, pixel));
    // The state can serve further tests, so the global goes back to nil and no later script finds
    // the path of a deleted folder.
    lua_pushnil(L);
    lua_setglobal(L, "dir");
}

} // namespace
} // namespace bindingtest
