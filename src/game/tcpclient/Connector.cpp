/*
 * Opens a non-blocking TCP connection, hands it to the event loop, and passes packages between the
 * main thread and the connection's package process. The atomic state coordinates both threads, and
 * queuing or closing wakes the loop to act on it.
 */
#include "game/tcpclient/Connector.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "game/tcpclient/DataPackageProcess.h"
#include "game/tcpclient/EventLoop.h"
#include "game/tcpclient/NetAssert.h"

namespace {

std::atomic<uint32_t> g_connectorSerial{0};

} // namespace

std::shared_ptr<Connector> Connector::Create(EventLoop* eventLoop)
{
    return std::make_shared<Connector>(CreateKey{}, eventLoop);
}

// The package process gets the address of _socket, not its value, so it sees the descriptor that
// Connect stores later.
Connector::Connector(CreateKey, EventLoop* eventLoop)
    : _eventLoop(eventLoop)
    , _serial(++g_connectorSerial)
    , _packageProcess(new DataPackageProcess(&_socket, this))
{
}

Connector::~Connector()
{
    _packageProcess->Reset();
    if (_socket != -1)
        Close_Socket(_socket);
}

bool Connector::Connect(const std::string& host, uint16_t port, StateCallback callback)
{
    if (_state.load() != kConnectionIdle)
        return false;
    _mode = 1;
    _host = host;
    _port = port;

    const int result = Make_NoBlocking_Connect(_socket, host.c_str(), port);
    if (result == -1)
        return false;
    int noDelay = 1;
    // Turns off Nagle's algorithm, so small packages are not held back to be merged.
    setsockopt(_socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    if (result == 1) {
        Get_Current_Time(_connectStart);
        _state.store(kConnectionConnecting);
    } else {
        _state.store(kConnectionConnected);
    }

    if (!NET_ASSERT(_eventLoop != nullptr, "_EventLoop"))
        return false;
    auto watched = std::make_shared<SocketEventBuff>();
    watched->connector = shared_from_this();
    watched->callback = std::move(callback);
    // Comes last, so socket, state and start time are set before the network thread can reach
    // them. The entry's shared pointer keeps the connector alive meanwhile.
    _eventLoop->AddSocketEvent(std::move(watched));
    return true;
}

void Connector::WakeLoop()
{
    if (_eventLoop)
        _eventLoop->Send_Notify_Loop();
}

void Connector::Close()
{
    _state.exchange(kConnectionClosed);
    WakeLoop();
}

DataPackagePtr Connector::PopReceived()
{
    return _packageProcess->ReceivedQueue().Pop();
}

bool Connector::SendPackage(DataPackagePtr package)
{
    // A refused package closes the whole connection, so the stream never continues with a gap.
    if (!_packageProcess->QueueSend(std::move(package))) {
        Close();
        return false;
    }
    WakeLoop();
    return true;
}
