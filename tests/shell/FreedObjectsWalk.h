#pragma once
// A Lua text for a project's entry script (ScriptGuideTest's `report`):
// makes one object of every registered class that has a `create` or `new`
// (twice: one kept alive, one let go), lets the first frame's pool free what
// was let go, then calls every function of every class with a freed object
// as its receiver, and every member of a live object and every static with
// freed objects as its arguments. Reports:
//   receivers: "<classes> classes, <calls> calls"
//   receiver faults: what did not raise "invalid 'cobj' in function '<X>'"
//     with X naming the function (or one of its other names), "; "-separated
//   arguments: "<calls> calls"
//   argument faults: "invalid 'cobj'" errors that name another function
//   done: "yes" once everything ran (the program did not die on the way).
//
// How a receiver call is judged, without running what must not run:
// every function is first called with twelve numbers after the freed
// receiver. A member raises there (receiver first), or refuses the count
// (when it counts first), or refuses a number with the object-binding
// library's type error. A refused count tells the expected count n: the
// call is repeated with n freed objects (a static reads them and raises,
// never reaching the engine); for n = 0 only a member's count text (ending
// " \n") is called again, without arguments. A type error is answered by
// the value the record asks for, up to twelve times. A call that raises
// nothing is a fault unless the function is a maker (new, create...),
// which ignores its first value.

inline const char* const kFreedObjectsWalk = R"lua(
local registry = debug.getregistry()
local refClass = registry["cc.Ref"]
local classes = {}
for name, mt in pairs(registry) do
    if type(name) == "string" and type(mt) == "table" and registry[mt] == name and name:sub(1, 6) ~= "const " then
        classes[#classes + 1] = name
    end
end
table.sort(classes)

local function isA(object, mt)
    local m, depth = getmetatable(object), 0
    while m and depth < 64 do
        if m == mt then return true end
        m, depth = getmetatable(m), depth + 1
    end
    return false
end

local function make(mt)
    for _, maker in ipairs({"create", "new"}) do
        local f = rawget(mt, maker)
        if type(f) == "function" then
            local ok, object = pcall(f, mt)
            if ok and type(object) == "userdata" and isA(object, refClass) then return object end
        end
    end
end

local live, doomed = {}, {}
for _, name in ipairs(classes) do
    local object = make(registry[name])
    if object then
        object:retain()
        live[#live + 1] = object
        doomed[#doomed + 1] = make(registry[name])
    end
end

local function freed(object)
    local ok, err = pcall(refClass.getReferenceCount, object)
    return not ok and tostring(err):find("invalid 'cobj'", 1, true) ~= nil
end

-- The names a function goes by in a class and its bases, and the classes'
-- own names ("cc.Node" -> "_Node_"): a method the script knows by another
-- name than the engine's (getId for getID) is named by its class.
local function namesOf(mt, f)
    local names, m, depth = {}, mt, 0
    while m and depth < 64 do
        for key, value in pairs(m) do
            if value == f and type(key) == "string" then names[#names + 1] = key end
        end
        local className = registry[m]
        if type(className) == "string" then names[#names + 1] = "_" .. className:match("[^.]+$") .. "_" end
        m, depth = getmetatable(m), depth + 1
    end
    return names
end

local function namesItself(err, names)
    local binding = err:match("^invalid 'cobj' in function '([^']+)'")
    if not binding then return false end
    for _, name in ipairs(names) do
        if binding:find(name, 1, true) then return true end
    end
    return false
end

local function isMaker(key)
    return key == "new" or key == "new_local" or key:sub(1, 6) == "create"
end

local function values(n, v)
    local list = {}
    for i = 1, n do list[i] = v end
    return list
end

local function call(f, receiver, args)
    local ok, err = pcall(f, receiver, unpack(args, 1, args.n or #args))
    return ok, tostring(err)
end

-- The functions of a class the walks call, by name, in a table's order:
-- neither its hidden entries (".") nor its metamethods.
local function methodsOf(mt)
    local methods = {}
    for key, f in pairs(mt) do
        if type(key) == "string" and type(f) == "function" and key:sub(1, 1) ~= "." and key:sub(1, 2) ~= "__" then
            methods[#methods + 1] = {key, f}
        end
    end
    local i = 0
    return function()
        i = i + 1
        if methods[i] then return methods[i][1], methods[i][2] end
    end
end

local function walkReceivers(receiverOf)
    local faults, calls, walked = {}, 0, 0
    for _, name in ipairs(classes) do
        local mt = registry[name]
        local receiver, ownLineage = receiverOf(mt)
        if receiver then
            walked = walked + 1
            for key, f in methodsOf(mt) do
                calls = calls + 1
                local names = namesOf(mt, f)
                local args = values(12, 0)
                args.n = 12
                local ok, err = call(f, receiver, args)
                for _ = 1, 12 do
                    if ok then break end
                    local expected = tonumber(err:match("was expecting (%d+)"))
                    local position, wanted = err:match("argument #(%d+) is '[^']*'; '([^']*)' expected")
                    if expected and expected > 0 then
                        ok, err = call(f, receiver, values(expected, receiver))
                        -- A member refuses its receiver before it reads an argument.
                        if not ok and not err:find("invalid 'cobj'", 1, true) then ok, err = true, "static" end
                        break
                    elseif expected == 0 then
                        if err:sub(-2) ~= " \n" then ok, err = true, "static" end
                        if not ok then ok, err = call(f, receiver, {}) end
                        break
                    elseif position then
                        position = tonumber(position) - 1 -- after the receiver
                        if position < 1 then ok, err = true, "static" break end
                        if wanted == "[no object]" then
                            args.n = position - 1
                        elseif wanted == "number" then args[position] = 0
                        elseif wanted == "boolean" then args[position] = true
                        elseif wanted == "string" then args[position] = ""
                        elseif wanted == "table" then args[position] = {}
                        elseif wanted == "LUA_FUNCTION" then args[position] = function() end
                        else args[position] = nil end -- an object: nil passes the check
                        ok, err = call(f, receiver, args)
                    else
                        break
                    end
                end
                local static = err == "static" or isMaker(key) or (ok and not ownLineage)
                if not (not ok and namesItself(err, names)) and not (ok and static) and not (isMaker(key)) then
                    faults[#faults + 1] = name .. ":" .. key .. " -> " .. (ok and "no error" or err:gsub("\n", " "))
                end
            end
        end
    end
    table.sort(faults)
    return walked, calls, faults
end

local function walkArguments(freedObject)
    local faults, calls = {}, 0
    for _, name in ipairs(classes) do
        local mt = registry[name]
        local receiver
        for _, object in ipairs(live) do
            if isA(object, mt) then receiver = object break end
        end
        for key, f in methodsOf(mt) do
            local names = namesOf(mt, f)
            -- Members on a live object, makers on the class table: only
            -- forms that take arguments, all of them freed objects.
            local target = isMaker(key) and mt or receiver
            if target then
                local ok, err = call(f, target, values(12, freedObject))
                local expected = tonumber(err:match("was expecting (%d+)"))
                if not ok and expected and expected > 0 then
                    calls = calls + 1
                    ok, err = call(f, target, values(expected, freedObject))
                end
                if not ok and err:find("invalid 'cobj'", 1, true) and not namesItself(err, names) then
                    faults[#faults + 1] = name .. ":" .. key .. " -> " .. err:gsub("\n", " ")
                end
            end
        end
    end
    table.sort(faults)
    return calls, faults
end

local director = cc.Director:getInstance()
director:runWithScene(cc.Scene:create())
local frame, entry = 0, nil
entry = director:getScheduler():scheduleScriptFunc(function()
    frame = frame + 1
    if frame ~= 3 then return end
    director:getScheduler():unscheduleScriptEntry(entry)
    local gone = {}
    for _, object in ipairs(doomed) do
        if freed(object) then gone[#gone + 1] = object end
    end
    local walked, calls, faults = walkReceivers(function(mt)
        for _, object in ipairs(gone) do
            if isA(object, mt) then return object, true end
        end
        return gone[1], false -- a freed object of another class
    end)
    report("receivers", walked .. " classes, " .. calls .. " calls")
    report("receiver faults", table.concat(faults, "; "))
    local argumentCalls, argumentFaults = walkArguments(gone[1])
    report("arguments", argumentCalls .. " calls")
    report("argument faults", table.concat(argumentFaults, "; "))
    for _, object in ipairs(live) do pcall(object.release, object) end
    live = {}
    collectgarbage("collect")
    report("done", "yes")
end, 0, false)
)lua";
