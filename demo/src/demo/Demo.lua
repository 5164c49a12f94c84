-- The demo game: three screens (main menu, lobby, settings) built as gesture
-- layers. Each screen is an ordered list of items in the lower half of the
-- window; the focus moves with swipes there (or the arrow keys) and every
-- focused item is spoken. Enter (or a swipe up in the upper half) chooses the
-- item, Backspace (or a swipe down in the upper half) goes back, End (or
-- keypad 7) says where you are: the screen's title and the focused item.

local Net = require("src.demo.Net")

local Demo = {}

-- Action type of an element that asks a function for its text.
local DYNAMIC = 3
local REGION = 1
local ONE_BY_ONE = 1
local PLAYER_NAME = "新玩家"

local function haveScenes()
    return cc ~= nil and cc.Director ~= nil and cc.Scene ~= nil
end

local function winSize()
    if cc and cc.Director and cc.Director.getInstance then
        local size = cc.Director:getInstance():getWinSize()
        if size and size.width and size.width > 0 then
            return size
        end
    end
    return { width = 960, height = 640 }
end

-- Queued after what is being said, so a screen's title never cuts off an answer.
local function announce(text)
    MemComm.TextToSoundCache(text)
end

---------------------------------------------------------------------------
-- Screen: a gesture layer with a title and items {text = string or
-- function, action = function}.

local Screen = {}
Screen.__index = Screen

function Screen.new(title, items, colours)
    return setmetatable({ title = title, items = items or {}, colours = colours }, Screen)
end

-- The two colours of a screen's background, top and bottom.
local function shades(r, g, b)
    return { { r = r, g = g, b = b, a = 255 },
             { r = math.floor(r / 3), g = math.floor(g / 3), b = math.floor(b / 3), a = 255 } }
end

-- Each showing gets a fresh layer; the scene it joins owns it.
function Screen:makeLayer()
    local layer = InteractiveClass.GesturesBaseLayer:create()
    self.layer = layer
    layer:SetTouchesListener(true)
    layer:SetGesturesEnable(true)
    local size = winSize()
    layer:SpiltScreenRegion({ x = 0, y = 0, width = size.width, height = size.height })

    local function nextItem() layer:SoundNextText() end
    local function previousItem() layer:SoundPreText() end
    -- Lower half and arrow keys: right and down go forward, left and up back.
    layer:RegisterScreenHandler(nextItem, previousItem, previousItem, nextItem, REGION)
    -- Upper half and keys: End and keypad 7 say where you are, Enter
    -- chooses, Backspace goes back.
    layer:RegisterScreenHandler(
        function() self:sayWhere() end,
        function() self:sayWhere() end,
        function() layer:TriggerEvent() end,
        function() Demo.back() end,
        2)
    self:fill()
end

local function textOf(item)
    if type(item.text) == "function" then
        return item.text()
    end
    return item.text
end

-- What sighted players and helpers see: the title at the top and the items
-- in a column below it, the focused one highlighted.
local NORMAL = { r = 220, g = 225, b = 235 }
local FOCUSED = { r = 255, g = 210, b = 60 }

local function canShowText()
    return cc ~= nil and cc.Label ~= nil and cc.Label.createWithSystemFont ~= nil
end

function Screen:showTexts()
    if not self.textNode then
        return
    end
    self.textNode:removeAllChildren()
    self.itemLabels = {}
    self.messageLabel = nil
    local size = winSize()
    local title = cc.Label:createWithSystemFont(self.title, "", 40)
    title:setPosition({ x = size.width / 2, y = size.height - 70 })
    self.textNode:addChild(title)
    for i, item in ipairs(self.items) do
        local label = cc.Label:createWithSystemFont(textOf(item) or "", "", 30)
        label:setPosition({ x = size.width / 2, y = size.height - 150 - (i - 1) * 56 })
        label:setColor(item == self.focused and FOCUSED or NORMAL)
        self.textNode:addChild(label)
        self.itemLabels[item] = label
    end
end

-- Every item's text is asked again: a toggle's state shows as soon as it changes.
function Screen:highlight()
    for item, label in pairs(self.itemLabels or {}) do
        label:setColor(item == self.focused and FOCUSED or NORMAL)
        label:setString(textOf(item) or "")
    end
end

-- What the game last said on this screen, drawn under its items.
function Screen:showMessage(text)
    self.message = text
    if not self.textNode then
        return
    end
    if not self.messageLabel then
        local size = winSize()
        self.messageLabel = cc.Label:createWithSystemFont("", "", 26)
        self.messageLabel:setPosition({ x = size.width / 2, y = 60 })
        self.messageLabel:setColor(FOCUSED)
        self.textNode:addChild(self.messageLabel)
    end
    self.messageLabel:setString(text)
end

-- Every item asks for its text when it takes the focus, so the screen knows
-- which one has it.
function Screen:fill()
    local layer = self.layer
    layer:DelAllElement()
    self.focused = nil
    for _, item in ipairs(self.items) do
        layer:PushElement(0, "", DYNAMIC, function(_, what)
            if what == 1 then
                self.focused = item
                self:highlight()
                return textOf(item)
            end
            item.action(self)
            if Demo.current == self then
                self:highlight()
            end
            return ""
        end, 0, 0, REGION)
    end
    self:showTexts()
end

function Screen:setItems(items)
    self.items = items
    if Demo.current == self then
        self:fill()
    end
end

-- The title, the number of items once they are known, and the focused item.
function Screen:sayWhere()
    local text = self.title
    if not self.loading then
        text = text .. ", 共" .. #self.items .. "项"
    end
    if self.focused then
        text = text .. ", " .. textOf(self.focused)
    end
    announce(text)
end

function Screen:show()
    Demo.current = self
    self.textNode = nil -- the previous showing's went with its scene
    self.messageLabel = nil
    self.message = nil
    self:makeLayer()
    if haveScenes() then
        local scene = cc.Scene:create()
        if cc.LayerGradient and self.colours then
            -- Seen by sighted players and helpers: each screen has its own colours.
            scene:addChild(cc.LayerGradient:create(self.colours[1], self.colours[2]))
        end
        if canShowText() then
            self.textNode = cc.Node:create()
            scene:addChild(self.textNode)
            self:showTexts()
        end
        scene:addChild(self.layer)
        if self.layer.setTouchMode then
            self.layer:setTouchMode(ONE_BY_ONE)
        end
        if self.layer.setTouchEnabled then
            self.layer:setTouchEnabled(true)
        end
        local director = cc.Director:getInstance()
        if director:getRunningScene() then
            director:replaceScene(scene)
        else
            director:runWithScene(scene)
        end
    end
    self:sayWhere()
    if self.onShow then
        self:onShow()
    end
end

---------------------------------------------------------------------------
-- The screens.

local mainMenu, lobby, settings

local function onOff(on)
    return on and "开" or "关"
end

local function buildSettings()
    local music = MusicManager:getInstance()
    settings = Screen.new("设置", {
        {
            text = function() return "背景音乐, " .. onOff(music:GetIsOpenBgSound()) end,
            action = function(screen)
                music:SetIsOpenBgSound(not music:GetIsOpenBgSound())
                music:SaveSettingIni()
                Net.say("背景音乐, " .. onOff(music:GetIsOpenBgSound()))
            end,
        },
        {
            text = function() return "音效, " .. onOff(music:GetIsOpenEffectSound()) end,
            action = function(screen)
                music:SetIsOpenEffectSound(not music:GetIsOpenEffectSound())
                music:SaveSettingIni()
                Net.say("音效, " .. onOff(music:GetIsOpenEffectSound()))
            end,
        },
        { text = "返回主菜单", action = function() Demo.back() end },
    }, shades(120, 70, 150))
end

local function tableItems(names)
    -- The server's answers are said and drawn on the lobby.
    local function answer(text)
        Net.say(text)
        if Demo.current == lobby then
            lobby:showMessage(text)
        end
    end
    local items = {}
    for index, name in ipairs(names) do
        items[#items + 1] = {
            text = name,
            action = function()
                Net.request(Net.COMMAND.JOIN, tostring(index), answer)
            end,
        }
    end
    items[#items + 1] = {
        text = "掷骰子",
        action = function() Net.request(Net.COMMAND.ROLL, "", answer) end,
    }
    items[#items + 1] = { text = "返回主菜单", action = function() Demo.back() end }
    return items
end

local function buildLobby()
    lobby = Screen.new("大厅", { { text = "返回主菜单", action = function() Demo.back() end } },
                       shades(40, 130, 90))
    lobby.onShow = function(screen)
        Net.request(Net.COMMAND.TABLES, "", function(payload)
            if Demo.current ~= screen then
                return -- left the lobby before the answer came
            end
            local names = {}
            for name in string.gmatch(payload, "[^\n]+") do
                names[#names + 1] = name
            end
            screen.loading = false
            screen:setItems(tableItems(names))
            announce("有" .. #names .. "张桌子")
        end)
    end
end

local function enterLobby()
    Net.say("正在连接服务器")
    Net.connect(function()
        Net.request(Net.COMMAND.HELLO, PLAYER_NAME, function(welcome)
            Net.say(welcome)
            -- Until the server lists the tables the count is unknown: the
            -- title alone is said, never the previous visit's count.
            lobby.loading = true
            lobby.items = { { text = "返回主菜单", action = function() Demo.back() end } }
            lobby:show()
        end)
    end)
end

local function buildMainMenu()
    mainMenu = Screen.new("维尔莫拉, 主菜单", {
        { text = "进入大厅", action = enterLobby },
        { text = "设置", action = function() settings:show() end },
        {
            text = "关于",
            action = function()
                Net.say("维尔莫拉演示. 滑动或方向键移动焦点, 回车选择, 退格返回")
            end,
        },
        {
            text = "退出",
            action = function()
                if Net.connected then
                    Net.request(Net.COMMAND.GOODBYE, "", Net.say)
                end
                local director = cc and cc.Director and cc.Director:getInstance()
                if director and director.endToLua then
                    director:endToLua()
                end
            end,
        },
    }, shades(40, 90, 170))
end

function Demo.back()
    if Demo.current ~= mainMenu then
        mainMenu:show()
    end
end

-- Without the engine's scene classes there is nothing for keys and swipes
-- to reach: walk the lists and the server from the script instead.
local function guidedTour()
    io.write("demo: the engine's scene classes are not bound yet; a guided tour runs instead of the screens\n")
    io.flush()
    local layer = mainMenu.layer
    layer:retain() -- no scene keeps it
    for _ = 1, #mainMenu.items do
        layer:SoundNextText()
    end
    Net.connect(function()
        Net.request(Net.COMMAND.HELLO, PLAYER_NAME, function(welcome)
            Net.say(welcome)
            Net.request(Net.COMMAND.TABLES, "", function(payload)
                announce((string.gsub(payload, "\n", ", ")))
                Net.request(Net.COMMAND.JOIN, "2", function(joined)
                    Net.say(joined)
                    Net.request(Net.COMMAND.ROLL, "", function(rolled)
                        Net.say(rolled)
                        Net.request(Net.COMMAND.GOODBYE, "", Net.say)
                    end)
                end)
            end)
        end)
    end)
end

function Demo.start()
    buildMainMenu()
    buildSettings()
    buildLobby()
    mainMenu:show()
    if not haveScenes() then
        guidedTour()
    end
end

return Demo
