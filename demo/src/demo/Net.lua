-- The demo's connection to its game server, through MemComm: the gateway
-- query tells where the server is, then requests go out by command number
-- and the answers come back through the globals the program calls.

local Net = {
    connected = false,
    listeners = {},
}

local GATEWAY = os.getenv("VELMORA_DEMO_GATEWAY") or "http://127.0.0.1:7611/gateway"
local DIRECT_HOST = "127.0.0.1"
local DIRECT_PORT = tonumber(os.getenv("VELMORA_DEMO_PORT") or "") or 7610

-- Connection states the program reports through DispatchEvent.
local CONNECTED, TIMED_OUT, FAILED, CLOSED = 3, 4, 5, 6

Net.COMMAND = { HELLO = 1, TABLES = 2, JOIN = 3, ROLL = 4, GOODBYE = 5 }

function Net.say(text)
    MemComm.TextToSound(text)
end

local function connectDirectly()
    MemComm.ConnectServer(DIRECT_HOST, DIRECT_PORT, 0)
end

-- Called by the program with the gateway's answer.
function GetServerData(host, port, session)
    Net.session = session
    MemComm.ConnectServer(host, port, 0)
end

-- The gateway failed or the host did not resolve: say so, then try the
-- server's usual address.
function ShowMsgPromtLayer(text)
    release_print("demo: " .. tostring(text))
    Net.say(tostring(text))
    if not Net.connected and not Net.triedDirect then
        Net.triedDirect = true
        connectDirectly()
    end
end

function DispatchEvent(socket, state)
    if state == CONNECTED then
        Net.connected = true
        local done = Net.onConnected
        Net.onConnected = nil
        if done then
            done()
        end
    elseif state == TIMED_OUT or state == FAILED or state == CLOSED then
        Net.connected = false
        Net.say("服务器连接断开")
    end
end

function DispatchTask(command, payload)
    local listener = Net.listeners[command]
    if listener then
        listener(payload)
    end
end

function ShowErrText(errorId, payload)
    Net.say(payload)
end

function ShowReconnectLayer() end
function CheckListReloadState() end
function EndApp() end

function Net.connect(onConnected)
    if Net.connected then
        onConnected()
        return
    end
    Net.onConnected = onConnected
    if MemComm.HttpGetUrl(GATEWAY) ~= 0 then
        connectDirectly()
    end
end

function Net.request(command, text, onReply)
    text = text or ""
    Net.listeners[command] = onReply
    MemComm.RequestEvent(command, #text, text)
end

return Net
