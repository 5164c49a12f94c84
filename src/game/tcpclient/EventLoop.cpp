/*
 * Runs one thread that waits for socket readiness, then makes a pass over its connections: move
 * bytes, settle pending connects, take in handed-over sockets, drop closed ones. Ready bits arrive
 * through OrReadyFlags during the wait and are acted on afterwards in ProcessSockets. Other
 * threads reach the loop through two locked queues, atomic flags and the wake-up socket;
 * _connections has no lock and belongs to the loop thread while it runs.
 */
#include "game/tcpclient/EventLoop.h"

#include "engine/base/Log.h"
#include "game/tcpclient/DataPackageProcess.h"
#include "game/tcpclient/NetAssert.h"
#include "game/tcpclient/SocketEventOp.h"
#include "game/tcpclient/SocketRoutines.h"

EventLoop::EventLoop() : EventLoop(Options{}) {}

EventLoop::EventLoop(const Options& options)
    : _socketEventOp(new SocketEventOpSelect([this](int socket, uint8_t flags) { OrReadyFlags(socket, flags); }))
{
    // The read end is named as the notify socket, so Wait handles its readiness itself and never
    // passes it to OrReadyFlags.
    if (options.wakeUpPair && Win_Socket_Pair(_wakeUpReadEnd, _wakeUpWriteEnd) == 0) {
        _socketEventOp->Add(_wakeUpReadEnd, kSocketRead);
        _socketEventOp->SetNotifySocket(_wakeUpReadEnd);
    }
}

EventLoop::~EventLoop()
{
    // Joins first: the loop thread polls the wake-up socket and uses the containers cleared below.
    Stop();
    Close_Socket(_wakeUpReadEnd);
    Close_Socket(_wakeUpWriteEnd);
    _wakeUpReadEnd = _wakeUpWriteEnd = -1;
    cocos2d::log("------EventLoop::~EventLoop-----");
    _newSockets.Clear();
    _stateEvents.Clear();
    _connections.clear();
}

void EventLoop::Start()
{
    if (_running.load())
        return;
    // A thread that ended on a wait error is still joinable.
    if (_thread.joinable())
        _thread.join();
    _running.store(true);
    _thread = std::thread(&EventLoop::Run, this);
}

void EventLoop::Stop()
{
    _running.store(false);
    if (_wakeUpWriteEnd != -1)
        ::Send_Notify_Loop(_wakeUpWriteEnd);
    // A connection callback runs on the loop thread and may get here; a thread cannot join itself,
    // so the loop then just ends at its next check of _running.
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id())
        _thread.join();
}

void EventLoop::AddSocketEvent(std::shared_ptr<SocketEventBuff> socketEvent)
{
    // Queue first, wake second: the other way round the loop could wake, find nothing and sleep
    // again for a full wait.
    _newSockets.Push(std::move(socketEvent));
    Send_Notify_Loop();
}

DoubleBufferedQueue<ConnectionStateEvent>::List& EventLoop::TakeStateEvents()
{
    return _stateEvents.TakeAll();
}

void EventLoop::PostStateEvent(const ConnectionStateEvent& event)
{
    _stateEvents.Push(event);
}

void EventLoop::Send_Notify_Loop()
{
    if (_wakeUpWriteEnd == -1 || _wakeUpPending.exchange(true))
        return;
    // A failed send must not leave the flag set, or later requests would send no byte until the
    // loop's next pass clears it.
    if (::Send_Notify_Loop(_wakeUpWriteEnd) != 0)
        _wakeUpPending.store(false);
}

void EventLoop::Run()
{
    if (!_socketEventOp)
        return;
    while (_running.load()) {
        // A result of 0 still runs the pass: connect time-outs and, without a wake-up pair, new
        // sockets depend on it.
        if (_socketEventOp->Wait(kWaitTimeoutMilliseconds) < 0) {
            NetAssertFailed("0 && \"EventLoopRun socket error\"", __FILE__, __LINE__);
            break;
        }
        // Work handed over before this point is seen by the pass below; later
        // work sends a new wake-up. The exchange pairs with the one in
        // Send_Notify_Loop so the hand-over is visible here.
        _wakeUpPending.exchange(false);
        if (!_running.load())
            break;
        ProcessSockets();
        if (!_running.load())
            break;
        CheckConnecting();
        ProcessNewSockets();
        // Last, so that a connection closed while this pass ran, for instance during Receive, is
        // reported in the same pass.
        RemoveClosed();
        _passCount.fetch_add(1);
    }
    _running.store(false);
}

void EventLoop::OrReadyFlags(int socket, uint8_t flags)
{
    auto found = _connections.find(socket);
    if (found != _connections.end())
        found->second->readyFlags |= flags;
}

void EventLoop::ReportState(const WatchedConnection& watched)
{
    const uint8_t state = watched->connector->GetState();
    if (watched->callback)
        watched->callback(watched->connector, state);
    else
        _stateEvents.Push(ConnectionStateEvent{state, watched->connector->GetSocket(), watched->connector->GetSerial()});
}

void EventLoop::ForgetConnection(int socket)
{
    // Both bits are needed: Remove drops the registration only when read and write are given
    // together.
    _socketEventOp->Remove(socket, kSocketReadWrite);
}

void EventLoop::ProcessSockets()
{
    for (auto& [socket, watched] : _connections) {
        Connector& connector = *watched->connector;
        if (connector.GetState() != kConnectionConnected)
            continue;
        DataPackageProcess& process = *connector.GetPackageProcess();
        if (watched->readyFlags & kSocketRead) {
            process.Receive();
            watched->readyFlags &= uint8_t(~kSocketRead);
            if (connector.GetState() != kConnectionConnected)
                continue;
        }
        const bool pending = process.HasDataToSend();
        if ((watched->readyFlags & kSocketWrite) && pending)
            process.Send();
        // Write interest only while something waits to be written.
        const bool stillPending = pending && process.HasDataToSend();
        // With the write bit clear and one package waiting, this pass turns interest on and sets
        // the bit, and the next pass calls Send. If that empties the queue, the branch below turns
        // both off; left on, an idle writable socket would end every wait at once.
        if (stillPending && !(watched->readyFlags & kSocketWrite)) {
            _socketEventOp->Modify(socket, kSocketWrite, true);
            watched->readyFlags |= kSocketWrite;
        } else if (!stillPending && (watched->readyFlags & kSocketWrite)) {
            _socketEventOp->Modify(socket, kSocketWrite, false);
            watched->readyFlags &= uint8_t(~kSocketWrite);
        }
    }
}

void EventLoop::CheckConnecting()
{
    NetTime now;
    Get_Current_Time(now);
    for (auto it = _connections.begin(); it != _connections.end();) {
        const int socket = it->first;
        // A copy of the pointer, so the connection outlives the erase below and ReportState can
        // still read it.
        WatchedConnection watched = it->second;
        Connector& connector = *watched->connector;
        if (connector.GetState() != kConnectionWaiting) {
            ++it;
            continue;
        }
        int connectError = 0;
        const int done = watched->connectError ? 0 : Check_Connect_Done(socket, &connectError);
        if (done == 1) {
            // The change succeeds only from the expected state, so a close by the main thread in
            // the meantime wins and RemoveClosed picks the entry up.
            if (connector.ChangeState(kConnectionWaiting, kConnectionConnected)) {
                _socketEventOp->Modify(socket, kSocketReadWrite, true);
                watched->readyFlags = 0;
                ReportState(watched);
            }
            ++it;
            continue;
        }
        if (done == -1) {
            if (connector.ChangeState(kConnectionWaiting, kConnectionFailed)) {
                it = _connections.erase(it);
                ForgetConnection(socket);
                ReportState(watched);
            } else {
                ++it;
            }
            continue;
        }
        if (connectError != 0) {
            // Linux reports a refused connect as writable on every wait; stop
            // watching it so the loop sleeps until the time-out reports it.
            watched->connectError = connectError;
            _socketEventOp->Modify(socket, kSocketWrite, false);
        }
        // With a time-out of 5000, an elapsed 5000 ms still waits and 5001 fails. The test runs
        // once per pass, so a quiet loop may report it up to about 1000 ms late. A negative span
        // does not time out.
        const int64_t elapsed = ElapsedMilliseconds(connector.GetConnectStart(), now);
        if (elapsed >= 0 && elapsed > int64_t(connector.GetConnectTimeout())
            && connector.ChangeState(kConnectionWaiting, kConnectionTimedOut)) {
            it = _connections.erase(it);
            ForgetConnection(socket);
            ReportState(watched);
            continue;
        }
        ++it;
    }
}

void EventLoop::ProcessNewSockets()
{
    auto& handedOver = _newSockets.TakeAll();
    while (!handedOver.empty()) {
        WatchedConnection watched = std::move(handedOver.front());
        handedOver.pop_front();
        if (!watched || !watched->connector)
            continue;
        Connector& connector = *watched->connector;
        const int socket = connector.GetSocket();
        if (connector.ChangeState(kConnectionConnecting, kConnectionWaiting)) {
            // A connecting socket becomes writable when its connect ends, so write interest alone
            // is enough here.
            _socketEventOp->Add(socket, kSocketWrite);
            _connections[socket] = watched;
        } else if (connector.GetState() == kConnectionConnected) {
            _socketEventOp->Add(socket, kSocketReadWrite);
            _connections[socket] = watched;
            ReportState(watched);
        }
        // Anything else was closed before it got here: dropping it here frees
        // the connection (and its socket) once the main thread lets it go.
    }
}

void EventLoop::RemoveClosed()
{
    for (auto it = _connections.begin(); it != _connections.end();) {
        const uint8_t state = it->second->connector->GetState();
        if (state != kConnectionClosed && state != kConnectionReserved) {
            ++it;
            continue;
        }
        WatchedConnection watched = it->second;
        const int socket = it->first;
        it = _connections.erase(it);
        ForgetConnection(socket);
        _stateEvents.Push(ConnectionStateEvent{state, socket, watched->connector->GetSerial()});
    }
}
