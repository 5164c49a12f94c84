/*
 * Connects to the game server and passes what comes back to the scripts, all driven by a scheduled
 * poll on the main thread. ConnectServer puts a Connector on the event loop; MainLoop then takes
 * the loop's state events first and one received package after them, and hands both to the script
 * callbacks. A callback may connect or shut down again from inside the call, so the code copies
 * what it needs beforehand and rereads the members afterwards. At most one of _currentConnection
 * and _closingConnection is set at a time. The gateway query runs separately, from HttpGetUrl to
 * onHttpResponse.
 */
#include "game/memcomm/NetworkCommunicate.h"

#include <cctype>
#include <cstdio>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "engine/2d/Director.h"
#include "engine/base/JsonDocument.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/network/HttpClient.h"
#include "game/memcomm/ScriptCallbacks.h"
#include "game/tcpclient/DataPackageProcess.h"
#include "game/tcpclient/SocketRoutines.h"

const char* const NetworkCommunicate::kResolveFailedText = "域名解析失败";
const char* const NetworkCommunicate::kGatewayFailedText = "连接服务器失败";

namespace {

// Together with the `this` target, this key identifies the scheduled poll, so scheduling and
// unscheduling must use the same one.
constexpr const char* kPollKey = "MainLoop";

NetworkCommunicate* g_networkCommunicate = nullptr;
// These settings live outside the singleton and so survive destroyInstance. The limits and the
// time-out are copied into a connection when it is made; changing them later leaves existing
// connections as they are.
NetworkCommunicate::HostResolver g_hostResolver;
NetworkCommunicate::Clock g_clock;
uint32_t g_connectTimeout = Connector::kDefaultConnectTimeout;
uint64_t g_queueLimit = DataPackageProcess::kDefaultQueueLimit;
uint64_t g_packageLimit = DataPackageProcess::kDefaultPackageLimit;
// The last state-event drain; zero so that the first poll always drains.
NetTime g_lastDrain;

NetTime Now()
{
    // An installed clock replaces the system time completely. gettimeofday is wall-clock time and
    // can jump backwards, which MainLoop allows for.
    if (g_clock)
        return g_clock();
    timeval now{};
    gettimeofday(&now, nullptr);
    NetTime time;
    time.seconds = static_cast<int>(now.tv_sec);
    time.microseconds = static_cast<int>(now.tv_usec);
    return time;
}

bool ResolveHost(const std::string& host, std::string& dottedAddress)
{
    if (g_hostResolver)
        return g_hostResolver(host, dottedAddress);
    return NetworkCommunicate::ResolveWithSystem(host, dottedAddress);
}

bool StartsWithIgnoringCase(const std::string& text, const char* prefix)
{
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

bool IsReceivedQueueEmpty(Connector& connection)
{
    return connection.GetPackageProcess()->ReceivedQueue().IsEmpty();
}

void ReportGatewayFailure()
{
    CallShowMsgPromtLayer(NetworkCommunicate::kGatewayFailedText);
}

} // namespace

NetworkCommunicate* NetworkCommunicate::getInstance()
{
    if (g_networkCommunicate == nullptr)
        g_networkCommunicate = new NetworkCommunicate();
    return g_networkCommunicate;
}

bool NetworkCommunicate::hasInstance()
{
    return g_networkCommunicate != nullptr;
}

void NetworkCommunicate::destroyInstance()
{
    NetworkCommunicate* instance = g_networkCommunicate;
    // Cleared before the delete, so code reached from the destructor finds no instance instead of
    // one half torn down.
    g_networkCommunicate = nullptr;
    delete instance;
}

void NetworkCommunicate::SetHostResolver(HostResolver resolver)
{
    g_hostResolver = std::move(resolver);
}

void NetworkCommunicate::SetClock(Clock clock)
{
    g_clock = std::move(clock);
}

void NetworkCommunicate::SetConnectTimeout(uint32_t milliseconds)
{
    g_connectTimeout = milliseconds;
}

void NetworkCommunicate::SetQueueLimit(uint64_t bytes)
{
    g_queueLimit = bytes;
}

void NetworkCommunicate::SetPackageLimit(uint64_t packages)
{
    g_packageLimit = packages;
}

// Blocks the caller until getaddrinfo answers, and uses only the first IPv4 result. On failure
// `dottedAddress` keeps its old value.
bool NetworkCommunicate::ResolveWithSystem(const std::string& host, std::string& dottedAddress)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // s_addr is in network byte order, so its bytes in memory are already the four parts from left
    // to right on any host. They lie inside `found`, which is why the text is formatted before
    // freeaddrinfo.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address->sin_addr.s_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    freeaddrinfo(found);
    dottedAddress = text;
    return true;
}

NetworkCommunicate::NetworkCommunicate()
{
    Create_Socket_Source();
    _eventLoop.reset(new EventLoop());
    _eventLoop->Start();
    _scheduler = cocos2d::Director::getInstance()->getScheduler();
    // Held so that the destructor can still unschedule the poll if the director has let its
    // scheduler go. The scheduled lambda captures a bare `this`, so the poll must not outlive this
    // object.
    _scheduler->retain();
    _scheduler->schedule([this](float dt) { MainLoop(dt); }, this, kPollInterval, cocos2d::Scheduler::kRepeatForever,
                         0.0f, false, kPollKey);
}

NetworkCommunicate::~NetworkCommunicate()
{
    if (_eventLoop) {
        // The loop thread is stopped first, so it is no longer running when the connections are
        // released below.
        _eventLoop->Stop();
        _eventLoop.reset();
    }
    if (_scheduler) {
        _scheduler->unschedule(kPollKey, this);
        _scheduler->release();
    }
    _closingConnection.reset();
    _currentConnection.reset();
    Destroy_Socket_Source();
}

void NetworkCommunicate::MainLoop(float dt)
{
    const NetTime now = Now();
    // Widened to 64 bits because seconds times 1000000 overflows an int. From 10 s 999000 us to 11
    // s 3000 us gives 1000000 + 3000 - 999000 = 4000 us, under the 5000 spacing, so the events
    // wait for a later poll.
    const int64_t elapsed = (int64_t(now.seconds) - g_lastDrain.seconds) * 1000000 + now.microseconds
                            - g_lastDrain.microseconds;
    // A negative value means the clock went back. Draining at once and restarting from the new
    // time avoids holding events until the clock catches up.
    if (elapsed < 0 || elapsed >= kStateDrainSpacing) {
        g_lastDrain = now;
        ProcessConnectEvents();
    }
    // Tested after the events, because ProcessConnectEvents may just have moved the current
    // connection here.
    if (_closingConnection) {
        DrainClosingConnection();
        return;
    }
    if (_currentConnection) {
        // Held for the call: the scripts may replace the connection meanwhile.
        std::shared_ptr<Connector> connection = _currentConnection;
        if (DataPackagePtr package = connection->PopReceived())
            DispatchPackage(package->data);
    }
}

void NetworkCommunicate::DrainClosingConnection()
{
    // This copy keeps the connector alive if the scripts replace it during the dispatch, and lets
    // the check below notice that they did.
    std::shared_ptr<Connector> closing = _closingConnection;
    const int connectionId = _closingConnectionId;
    if (DataPackagePtr package = closing->PopReceived())
        DispatchPackage(package->data);
    // The scripts may have moved on to another connection meanwhile.
    if (_closingConnection != closing)
        return;
    // With 3 packages waiting, the third poll empties the queue and reports the close in the same
    // call. With 20, the sixteenth poll brings the count to 0 while 4 still wait; those are
    // dropped and the close is reported anyway.
    --_closingPollsLeft;
    if (!IsReceivedQueueEmpty(*closing)) {
        if (_closingPollsLeft > 0)
            return;
        cocos2d::log("-----received packages still waiting dropped with the closed connection----");
    }
    // Forgotten before the close is announced, since the scripts may start a new connection inside
    // that call. The id was copied at the top because this resets it to -1.
    ForgetClosingConnection();
    CallDispatchEvent(connectionId, kConnectionClosed);
}

void NetworkCommunicate::ForgetClosingConnection()
{
    _closingConnection.reset();
    _closingConnectionId = -1;
    _closingPollsLeft = 0;
}

void NetworkCommunicate::ProcessConnectEvents()
{
    if (!_eventLoop)
        return;
    ProcessConnectEvents(_eventLoop->TakeStateEvents());
}

// Events of other connections are skipped but still count towards the limit for the poll. Whatever
// is not reached stays in the caller's list.
void NetworkCommunicate::ProcessConnectEvents(DoubleBufferedQueue<ConnectionStateEvent>::List& events)
{
    // Connections are matched by serial: socket values are reused as soon as
    // a socket is closed, so an old connection's event could carry the
    // current one's socket.
    int connectionId = -1;
    // 0 stands for no connection seen yet, and events are dropped while it holds. Both locals
    // outlive a turn of the loop, so after the current connection is moved out, later events with
    // its serial still match and carry its id.
    uint32_t connectionSerial = 0;
    for (int handled = 0; handled < kStateEventsPerPoll && !events.empty(); ++handled) {
        // Copied because pop_front destroys the element.
        const ConnectionStateEvent event = events.front();
        events.pop_front();
        // Read again on each turn, as the previous event's callback may have replaced the
        // connection. The socket is taken before Close below, so the close is reported under the
        // number the connection had until then.
        if (_currentConnection) {
            connectionId = _currentConnection->GetSocket();
            connectionSerial = _currentConnection->GetSerial();
        }
        if (connectionSerial == 0 || event.serial != connectionSerial)
            continue;
        if (event.state == kConnectionClosed && _currentConnection) {
            // Moved out first, so _currentConnection is already empty when the scripts hear of the
            // close, and a RequestEvent from there returns 0. With nothing left in the received
            // queue, the close is dispatched right away below.
            std::shared_ptr<Connector> closed = std::move(_currentConnection);
            closed->Close();
            if (!IsReceivedQueueEmpty(*closed)) {
                // Its last packages (a kick reason, say) reach the scripts first.
                _closingConnection = std::move(closed);
                _closingConnectionId = connectionId;
                _closingPollsLeft = kClosingPolls;
                continue;
            }
        }
        CallDispatchEvent(connectionId, event.state);
    }
}

// The body is passed as a pointer and a length, so the caller must keep the package alive for the
// whole call; both callers hold its DataPackagePtr.
void NetworkCommunicate::DispatchPackage(const uint8_t* package)
{
    DispatchPackageToScripts(BasePackage::GetCommand(package), BasePackage::GetErrorId(package),
                             BasePackage::GetBody(package), static_cast<size_t>(BasePackage::GetBodyLength(package)));
}

void NetworkCommunicate::ConnectServer(const std::string& host, uint16_t port)
{
    if (!_eventLoop)
        return;
    std::string address;
    // A failed lookup returns before anything is replaced, so the existing connection stays in
    // use.
    if (!ResolveHost(host, address)) {
        CallShowMsgPromtLayer(kResolveFailedText);
        return;
    }
    std::shared_ptr<Connector> connection = Connector::Create(_eventLoop.get());
    // The time-out and the limits are set before Connect, so they are in place once the connection
    // starts working.
    connection->SetConnectTimeout(g_connectTimeout);
    connection->GetPackageProcess()->SetQueueLimit(g_queueLimit);
    connection->GetPackageProcess()->SetPackageLimit(g_packageLimit);
    if (!connection->Connect(address, port, nullptr)) {
        // No route, no descriptor left: the connect failed before the loop
        // saw it. The scripts hear it as the time-out they would otherwise
        // wait for, at the next poll rather than inside this call.
        connection->ChangeState(kConnectionIdle, kConnectionTimedOut);
        _eventLoop->PostStateEvent(
            ConnectionStateEvent{kConnectionTimedOut, connection->GetSocket(), connection->GetSerial()});
    }
    // The old connection's remaining events no longer match once the new serial is current. The
    // new connection becomes current even if its Connect failed; otherwise the time-out event
    // posted above would find no matching serial at the next poll.
    if (_currentConnection)
        _currentConnection->Close();
    ForgetClosingConnection();
    _currentConnection = std::move(connection);
}

void NetworkCommunicate::ShutDownConnect()
{
    ForgetClosingConnection();
    if (!_currentConnection)
        return;
    _currentConnection->Close();
    // With no current connection, the next poll starts from serial 0 and drops any event this one
    // left behind.
    _currentConnection.reset();
}

// `data` must hold at least `length` bytes; the script binding checks that before calling.
int NetworkCommunicate::RequestEvent(uint16_t command, const void* data, int length)
{
    if (!_currentConnection)
        return 0;
    return _currentConnection->SendPackage(BuildDataPackage(command, data, length)) ? 1 : 0;
}

bool NetworkCommunicate::HttpGetUrl(const std::string& url)
{
    // Plain "http:" only would send the session in the clear; https is
    // verified by the client.
    if (!StartsWithIgnoringCase(url, "http://") && !StartsWithIgnoringCase(url, "https://"))
        return false;
    auto* request = new cocos2d::network::HttpRequest();
    request->setRequestType(cocos2d::network::HttpRequest::Type::GET);
    request->setUrl(url);
    // The callback is static and touches no member, so a reply that arrives after destroyInstance
    // is still handled.
    request->setResponseCallback(&NetworkCommunicate::onHttpResponse);
    request->setMaxResponseSize(kGatewayReplyLimit);
    cocos2d::network::HttpClient* client = cocos2d::network::HttpClient::getInstance();
    // These time-outs belong to the shared client, not to this one request.
    client->setTimeoutForConnect(kGatewayTimeoutSeconds);
    client->setTimeoutForRead(kGatewayTimeoutSeconds);
    client->send(request);
    // Gives up the reference that `new` created; the client holds its own while the query runs.
    request->release();
    return true;
}

// Each failure ends in the same gateway message, whether in transport, parsing or the shape of the
// reply; only a null response is ignored silently.
void NetworkCommunicate::onHttpResponse(cocos2d::network::HttpClient* client, cocos2d::network::HttpResponse* response)
{
    if (response == nullptr)
        return;
    if (!response->isSucceed()) {
        cocos2d::log("response failed");
        cocos2d::log("error buffer: %s", response->getErrorBuffer());
        ReportGatewayFailure();
        return;
    }
    const std::vector<char>* data = response->getResponseData();
    rapidjson::Document reply;
    // The order matters: the object test keeps FindMember below from being called on an array or a
    // plain value, which rapidjson does not allow.
    if (data->empty() || cocos2d::parseJson(reply, data->data(), data->size()).IsError() || !reply.IsObject()) {
        ReportGatewayFailure();
        return;
    }
    const auto host = reply.FindMember("host");
    const auto port = reply.FindMember("port");
    const auto session = reply.FindMember("session");
    // Each member is compared with MemberEnd before its value is read. Types are strict: a port
    // sent as the string "8000" is a failure, not converted.
    if (host == reply.MemberEnd() || !host->value.IsString() || port == reply.MemberEnd() || !port->value.IsInt()
        || session == reply.MemberEnd() || !session->value.IsString()) {
        ReportGatewayFailure();
        return;
    }
    // Built with explicit lengths, so a zero byte inside a JSON string does not cut it short.
    CallGetServerData(std::string(host->value.GetString(), host->value.GetStringLength()), port->value.GetInt(),
                      std::string(session->value.GetString(), session->value.GetStringLength()));
}
