#pragma once
// A Lua text for UpdateApp.lua: makes one object of every registered class
// whose class table has its own `new`, without calling any init; the nodes
// go into a running scene, are laid out and touched (by the input script's
// taps and swipes) for some frames, then everything is released. Prints
// "[LUA-print] new objects: <classes> classes, <nodes> nodes" when it is made,
// and "[LUA-print] new objects released" at the end.

inline const char* const kNewObjectsWalk = R"lua(
local registry = debug.getregistry()
local names = {}
for name, mt in pairs(registry) do
    if type(name) == "string" and type(mt) == "table" and registry[mt] == name and name:sub(1, 6) ~= "const "
        and type(rawget(mt, "new")) == "function" then
        names[#names + 1] = name
    end
end
table.sort(names)

local director = cc.Director:getInstance()
local scene = cc.Scene:create()
if director:getRunningScene() then director:replaceScene(scene) else director:runWithScene(scene) end

local made, placed, nodes = {}, {}, 0
local function try(object, method, ...)
    local f = object[method]
    if type(f) == "function" then pcall(f, object, ...) end
end

local frame = 0
local entry
entry = director:getScheduler():scheduleScriptFunc(function()
    frame = frame + 1
    if frame == 2 then
        for _, name in ipairs(names) do
            local ok, object = pcall(registry[name].new, registry[name])
            if ok and object ~= nil then
                made[#made + 1] = object
                -- addChild takes nodes only.
                if type(object) == "userdata" and pcall(scene.addChild, scene, object) then
                    nodes = nodes + 1
                    placed[#placed + 1] = object
                    try(object, "setPosition", {x = 240, y = 80})
                    try(object, "setContentSize", {width = 120, height = 90})
                    try(object, "setTouchEnabled", true)
                    try(object, "requestDoLayout")
                    if ccui and ccui.Helper then pcall(ccui.Helper.doLayout, ccui.Helper, object) end
                end
            end
        end
        release_print("new objects: " .. #names .. " classes, " .. nodes .. " nodes")
    elseif frame == 40 then
        for _, object in ipairs(placed) do
            try(object, "forceDoLayout")
            try(object, "removeFromParent")
        end
        made, placed = {}, {}
        collectgarbage("collect")
    elseif frame == 44 then
        director:getScheduler():unscheduleScriptEntry(entry)
        collectgarbage("collect")
        release_print("new objects released")
    end
end, 0, false)
)lua";

// The input the walk gets while its objects are on screen.
inline const char* const kNewObjectsInput = "wait 4\ntap lower\ntap upper\nswipe left lower\nswipe up lower\n"
                                             "swipe down upper\ntap lower\nwait 30\n";
