-- A tour of the object bindings: engine objects made, called, extended with
-- script fields, inherited from, collected and destroyed, each step printed.

local function say(fmt, ...)
    print(string.format(fmt, ...))
end

local function failure(f, ...)
    local ok, err = pcall(f, ...)
    if ok then return "no error" end
    return (tostring(err):gsub("\n%s*", " "))
end

say("== classes")
local node = demo.Node:create()
node:retain()
node:setName("hero")
say("demo.Node:create() gives a %s named %s (id %d, references %d)",
    tolua.type(node), node:getName(), node.id, node:getReferenceCount())
local viaDot = demo.Node.create(demo.Node)
say("demo.Node.create(demo.Node) works too: %s", tolua.type(viaDot))

say("== methods and inheritance")
local sprite = demo.Sprite:create()
sprite:retain()
sprite:setName("torch"):setPosition(3, 4):setOpacity(128)
local x, y = sprite:getPosition()
say("sprite %s at (%g, %g), opacity %d: base methods reached through the class chain",
    sprite:getName(), x, y, sprite:getOpacity())
say("demo.Sprite.setPosition is demo.Node.setPosition: %s",
    tostring(demo.Sprite.setPosition == demo.Node.setPosition))
say("a node has no getOpacity: %s", tostring(node.getOpacity))
say("calling a Sprite method on a Node: %s", failure(demo.Sprite.getOpacity, node))
say("a string where a number belongs: %s", failure(node.setPosition, node, "left", 1))

say("== functions added from Lua")
function demo.Node:describe()
    local px, py = self:getPosition()
    return string.format("%s at (%g, %g)", self:getName(), px, py)
end
say("demo.Node:describe() added by the script, called on the sprite: %s", sprite:describe())

say("== variables")
node.tag = 7
say("node.tag = 7 goes through the setter; the getter reads %d", node.tag)
say("assigning the getter-only node.id: %s", failure(function() node.id = 1 end))

say("== peers")
node.health = 100
node.greet = function(self) return "hello from " .. self:getName() end
say("script fields on the node: health %d, %s", node.health, node:greet())
say("the sprite has none: %s", tostring(sprite.health))
local Torch = setmetatable({}, {__index = demo.Sprite})
function Torch:light() return self:getName() .. " is lit" end
tolua.setpeer(sprite, setmetatable({}, {__index = Torch}))
say("a peer with a Lua class behind it: %s; engine methods still reach: %d", sprite:light(), sprite:getOpacity())
tolua.setpeer(sprite, nil)
say("peer detached: sprite.light is %s", tostring(sprite.light))

say("== objects Lua owns")
for i = 1, 100 do
    local p = demo.Point:new(i, -i)
    assert(p.x == i)
end
collectgarbage()
collectgarbage()
say("100 points made and dropped; the collector deleted %d", demo.pointsCollected())

say("== lifetime")
local temp = demo.Node:create()
temp:setName("temporary")
temp.note = "kept in a peer"
say("temporary node made without retain; isnull now: %s", tostring(tolua.isnull(temp)))

on_frame = function(frame)
    say("-- frame %d: the engine drained its autorelease pool", frame)
    say("temporary node isnull: %s, its peer: %s", tostring(tolua.isnull(temp)), tostring(tolua.getpeer(temp)))
    say("a method on it: %s", failure(temp.getName, temp))
    say("retained node still alive: %s, sprite %s", tostring(not tolua.isnull(node)), sprite:describe())
    node:release()
    sprite:release()
    say("after release: node isnull %s, sprite isnull %s", tostring(tolua.isnull(node)), tostring(tolua.isnull(sprite)))
    local again = demo.Node:create():setName("newcomer")
    say("a new node gets its own userdata: %s", tostring(not rawequal(again, node)))
    say("tolua.isnull(42): %s", tostring(tolua.isnull(42)))
    say("== tour done")
end
