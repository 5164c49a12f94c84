#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "game/tcpclient/Connector.h"
#include "game/tcpclient/EventLoop.h"

namespace cocos2d {
class Scheduler;
namespace network {
class HttpClient;
class HttpResponse;
} // namespace network
} // namespace cocos2d

// The main-thread face of the game client's networking: owns the network
// event loop and the current game-server connection, polls them every 0.05 s
// on the director's scheduler and forwards connection state changes (at most
// five per poll) and received packages (at most one per poll) to the scripts,
// and runs the gateway query that tells the scripts where to connect.
// Main thread only.
class NetworkCommunicate
{
public:
    static constexpr float kPollInterval = 0.05f;
    static constexpr int kStateEventsPerPoll = 5;
    // Polls a closed connection's waiting packages may still take (one a
    // poll, as usual) before its close reaches the scripts: a kick reason
    // sent just before the close is heard, a flood does not hold the close
    // back. What still waits then is dropped.
    static constexpr int kClosingPolls = 16;
    // Events closer together than this (microseconds) wait for a later poll.
    static constexpr int64_t kStateDrainSpacing = 5000;
    static constexpr int kGatewayTimeoutSeconds = 10;
    // The gateway reply is a short JSON text; a longer one is a failure.
    static constexpr size_t kGatewayReplyLimit = 4 << 20;

    // The singleton, made on first use (which starts the loop thread and
    // schedules the poll).
    static NetworkCommunicate* getInstance();
    static bool hasInstance();
    // Stops and joins the loop thread, stops the poll, drops the connections.
    static void destroyInstance();

    // Resolves the host and connects, replacing the current connection; a
    // host that does not resolve is reported through ShowMsgPromtLayer, a
    // connect that fails at once as timed out (state 4, connection id -1) at
    // the next poll.
    void ConnectServer(const std::string& host, uint16_t port);
    // Closes and forgets the current connection; the scripts hear nothing of it.
    void ShutDownConnect();
    // 1 when a package was queued on the current connection; 0 without one,
    // or when its send queue is full (the connection is closed then).
    int RequestEvent(uint16_t command, const void* data, int length);
    // Starts the gateway query; false (nothing started) unless the URL starts
    // with "http://" or "https://".
    bool HttpGetUrl(const std::string& url);
    // The gateway reply {host, port, session} goes to GetServerData; anything
    // else to ShowMsgPromtLayer with the failure text.
    static void onHttpResponse(cocos2d::network::HttpClient* client, cocos2d::network::HttpResponse* response);

    // The scheduled poll.
    void MainLoop(float dt);
    // Forwards up to five pending state events of the event loop.
    void ProcessConnectEvents();
    // Handles up to five events from the front of `events`, unlinking them.
    void ProcessConnectEvents(DoubleBufferedQueue<ConnectionStateEvent>::List& events);
    // Forwards one received package (header included).
    void DispatchPackage(const uint8_t* package);

    const std::shared_ptr<Connector>& GetCurrentConnection() const { return _currentConnection; }
    EventLoop* GetEventLoop() const { return _eventLoop.get(); }

    // Process-wide settings, mainly for tests and tools.
    // Turns a host name into a dotted IPv4 address; false when it cannot.
    using HostResolver = std::function<bool(const std::string& host, std::string& dottedAddress)>;
    // Empty restores the system resolver (getaddrinfo, IPv4).
    static void SetHostResolver(HostResolver resolver);
    static bool ResolveWithSystem(const std::string& host, std::string& dottedAddress);
    // The clock that spaces state-event drains; empty restores gettimeofday.
    using Clock = std::function<NetTime()>;
    static void SetClock(Clock clock);
    // Connect time-out of connections made from now on (10000 ms by default).
    static void SetConnectTimeout(uint32_t milliseconds);
    // Package bytes each queue of connections made from now on may hold
    // (DataPackageProcess::kDefaultQueueLimit by default); past it the
    // connection is closed and the scripts get its state 6.
    static void SetQueueLimit(uint64_t bytes);
    // Packages each queue of connections made from now on may hold
    // (DataPackageProcess::kDefaultPackageLimit by default); past it the
    // connection is closed likewise.
    static void SetPackageLimit(uint64_t packages);

    // The texts the scripts are shown (UTF-8).
    static const char* const kResolveFailedText;
    static const char* const kGatewayFailedText;

private:
    NetworkCommunicate();
    ~NetworkCommunicate();
    NetworkCommunicate(const NetworkCommunicate&) = delete;
    NetworkCommunicate& operator=(const NetworkCommunicate&) = delete;

    // Forwards one package of the connection, or its deferred close once
    // nothing is left.
    void DrainClosingConnection();
    void ForgetClosingConnection();

    std::shared_ptr<Connector> _currentConnection;
    std::unique_ptr<EventLoop> _eventLoop;
    cocos2d::Scheduler* _scheduler = nullptr;
    // A connection whose close was seen while packages it received were
    // still waiting: they reach the scripts first, then its state 6.
    std::shared_ptr<Connector> _closingConnection;
    int _closingConnectionId = -1;
    int _closingPollsLeft = 0;
};
