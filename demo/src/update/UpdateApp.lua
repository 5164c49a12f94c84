-- The entry module the program starts: UpdateApp.new("update"):run(true).
-- A real game checks for updates here first; the demo goes straight to its
-- screens.

local UpdateApp = {}
UpdateApp.__index = UpdateApp

function UpdateApp.new(name)
    return setmetatable({ name = name }, UpdateApp)
end

function UpdateApp:run(checkUpdate)
    local Demo = require("src.demo.Demo")
    Demo.start()
end

return UpdateApp
