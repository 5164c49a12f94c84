-- The entry module the program starts: UpdateApp.new("update"):run(true).
-- A real game checks for updates here first; the demo goes straight to its
-- screens.

local UpdateApp = {}
UpdateApp.__index = UpdateApp

function UpdateApp.new(name)
    return setmetatable({ name = name }, UpdateApp)
end

-- Script errors would pass silently (print is quiet); the demo shows them.
local function report(message)
    io.write("demo: script error: " .. tostring(message) .. "\n" .. debug.traceback("", 2) .. "\n")
    io.flush()
end

function UpdateApp:run(checkUpdate)
    xpcall(function() require("src.demo.Demo").start() end, report)
end

return UpdateApp
