/*
 * Serves a line-based command console over sockets from a single thread that polls the clients,
 * reads their lines, runs the commands and writes the answers. Text passes from send or log
 * through queueLocked into a client's output, or into the reply of a line still running or held,
 * and reaches the socket in writeToClient. Other threads only queue text or release holds under
 * _clientsMutex, then wake the poll through a pipe. Clients are looked up by connection number
 * each time, since the list can change whenever that mutex is free.
 */
#include "engine/base/Console.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "engine/base/Log.h"

namespace cocos2d {

namespace {

constexpr size_t kMaxLine = 4096; // longer lines are cut, never buffered without bound
const char kPrompt[] = "> ";

// On the console's thread while a line runs: its console and client, whose
// line the text a command sends answers.
struct Answering
{
    const void* console = nullptr;
    int client = 0;
};
// Being per thread, it stays empty for a send from a worker thread, which is how send tells the
// two cases apart. The console pointer is compared as well because each console counts its
// connection numbers on its own.
thread_local Answering t_answering;

} // namespace

Console::Console()
{
    addCommand({"help", "Print this message", [this](int client, const std::string&) {
                    std::string text = "Available commands:\n";
                    // Can be locked here only because runLine lets go of this mutex before it
                    // calls a command. The send below then takes _clientsMutex inside it, which
                    // fixes the order of the two.
                    std::lock_guard<std::mutex> lock(_commandsMutex);
                    for (const auto& kv : _commands)
                        text += "\t" + kv.first + "\t" + kv.second.help + "\n";
                    send(client, text);
                }});
    _holdTarget->console = this;
}

Console::~Console()
{
    {
        // Waits for a hold that is being released at this moment; any released later finds no
        // console and does nothing. Without this a hold on another thread could call into a
        // destroyed console.
        std::lock_guard<std::mutex> lock(_holdTarget->mutex);
        _holdTarget->console = nullptr;
    }
    stop();
}

void Console::setBindAddress(const std::string& address)
{
    _bindAddress = address;
}

bool Console::listenOnTCP(int port)
{
    if (_listening)
        return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        cocos2d::log("-----Console socket error:%d----", errno);
        return false;
    }
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Takes a dotted IPv4 address only; a host name such as localhost ends in the error branch.
    if (::inet_pton(AF_INET, _bindAddress.c_str(), &addr.sin_addr) != 1) {
        cocos2d::log("-----Console bad bind address: %s----", _bindAddress.c_str());
        ::close(fd);
        return false;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        cocos2d::log("-----Console listen error:%d----", errno);
        ::close(fd);
        return false;
    }
    return listenOnFileDescriptor(fd);
}

bool Console::listenOnFileDescriptor(int fd)
{
    if (_listening || fd < 0)
        return false;
    int wakeFds[2];
    // Both ends are non-blocking: serve reads until the pipe is empty, and wake writes while
    // holding _clientsMutex, where a full pipe must not stop it.
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        cocos2d::log("-----Console pipe error:%d----", errno);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(_clientsMutex);
        _wakeFds[0] = wakeFds[0];
        _wakeFds[1] = wakeFds[1];
    }
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // Asks the socket itself, since after a bind to port 0 only the system knows the port it
    // picked.
    _port = ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 ? ntohs(addr.sin_port) : 0;
    _listenFd = fd;
    // Set before the thread starts, because serve leaves its loop as soon as it reads false.
    _listening = true;
    _thread = std::thread(&Console::serve, this);
    return true;
}

void Console::stop()
{
    if (!_listening)
        return;
    // Cleared before the wake: the thread checks it after draining the pipe, and in the other
    // order it could go back to a poll without a timeout and the join would never end.
    _listening = false;
    {
        std::lock_guard<std::mutex> lock(_clientsMutex);
        wake();
    }
    if (_thread.joinable())
        _thread.join();
    closeClients();
    ::close(_listenFd);
    // log, send or a released hold may call wake on another thread. Closing the pipe and setting
    // -1 under one lock keeps them from writing to a descriptor number that has been given out
    // again.
    std::lock_guard<std::mutex> lock(_clientsMutex);
    ::close(_wakeFds[0]);
    ::close(_wakeFds[1]);
    _listenFd = _wakeFds[0] = _wakeFds[1] = -1;
    _port = 0;
}

void Console::addCommand(const Command& command)
{
    std::lock_guard<std::mutex> lock(_commandsMutex);
    _commands[command.name] = command;
}

void Console::removeCommand(const std::string& name)
{
    std::lock_guard<std::mutex> lock(_commandsMutex);
    _commands.erase(name);
}

bool Console::hasCommand(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(_commandsMutex);
    return _commands.count(name) != 0;
}

// Called with _clientsMutex held, which guards _wakeFds against stop.
void Console::wake()
{
    if (_wakeFds[1] < 0)
        return;
    // A full pipe already wakes the thread.
    const char byte = 1;
    (void)!::write(_wakeFds[1], &byte, 1);
}

bool Console::queueLocked(Client& client, const char* text, size_t length, Reply* reply)
{
    if (client.dropped || client.unwritable)
        return false;
    // Queued output and kept replies share one bound: with 1048000 bytes waiting, 576 more just
    // fit and 577 mark the client dropped. Its socket is closed by serve on its next pass.
    if (client.output.size() + client.repliesBytes + length > kMaxQueuedBytes) {
        // It does not read: holding more for it would grow without bound.
        client.dropped = true;
        client.output.clear();
        client.output.shrink_to_fit();
        client.replies.clear();
        client.repliesBytes = 0;
        return false;
    }
    if (reply != nullptr) {
        reply->text.append(text, length);
        client.repliesBytes += length;
    } else {
        client.output.append(text, length);
    }
    return true;
}

bool Console::sendFinishedReplies(Client& client)
{
    bool sent = false;
    while (!client.replies.empty() && client.replies.front().ran && client.replies.front().holds == 0) {
        client.lastMoved = std::chrono::steady_clock::now();
        const std::string text = std::move(client.replies.front().text);
        // Uncounted and removed before it is queued again: otherwise queueLocked would count the
        // same text twice, and it may itself clear the replies when the bound is passed.
        client.repliesBytes -= text.size();
        client.replies.pop_front();
        queueLocked(client, text.data(), text.size());
        queueLocked(client, kPrompt, sizeof kPrompt - 1);
        sent = true;
    }
    return sent;
}

// Unlike sendFinishedReplies it does not wait for holds. A reply cut short goes out without a
// prompt, since its line was not done.
void Console::sendEveryReply(Client& client)
{
    while (!client.replies.empty()) {
        const Reply reply = std::move(client.replies.front());
        client.repliesBytes -= reply.text.size();
        client.replies.pop_front();
        queueLocked(client, reply.text.data(), reply.text.size());
        if (reply.ran && reply.holds == 0)
            queueLocked(client, kPrompt, sizeof kPrompt - 1);
    }
}

void Console::log(const char* text)
{
    if (!text || !*text)
        return;
    const size_t length = std::strlen(text);
    std::lock_guard<std::mutex> lock(_clientsMutex);
    // Goes straight to the output, so log text can reach a client ahead of replies that are still
    // held.
    for (Client& client : _clients)
        queueLocked(client, text, length);
    if (!_clients.empty())
        wake();
}

bool Console::send(int client, const std::string& text)
{
    std::lock_guard<std::mutex> lock(_clientsMutex);
    for (Client& each : _clients) {
        if (each.number != client)
            continue;
        // Empty text queues nothing and only asks whether the client can still take text.
        if (text.empty())
            return !each.dropped && !each.unwritable;
        // The reply of the line running, or of the first line held; else
        // the text goes out now.
        const bool running = t_answering.console == this && t_answering.client == client;
        Reply* reply = nullptr;
        for (Reply& kept : each.replies) {
            // linesRun is the number of the line now running: startReply has just raised it, and
            // the client's next line does not start before this one returns.
            if (running ? kept.line == each.linesRun : kept.holds > 0) {
                reply = &kept;
                break;
            }
        }
        const bool queued = queueLocked(each, text.data(), text.size(), reply);
        // Text added to a reply needs no wake of its own, because endReply or releasePrompt moves
        // it to the output and wakes then.
        if (reply == nullptr)
            wake();
        return queued;
    }
    return false;
}

Console::PromptHold Console::holdPrompt(int client)
{
    // Matches no reply, since startReply numbers a client's lines from 1. Such a hold counts
    // towards promptHolds but keeps no reply back.
    unsigned line = 0; // none but in a command's callback
    {
        std::lock_guard<std::mutex> lock(_clientsMutex);
        for (Client& each : _clients) {
            if (each.number != client)
                continue;
            ++each.promptHolds;
            if (t_answering.console != this || t_answering.client != client)
                continue;
            for (Reply& reply : each.replies) {
                if (reply.line == each.linesRun) {
                    ++reply.holds;
                    line = reply.line;
                }
            }
        }
    }
    // The hold carries a null pointer, so it tests false as a bool, yet its deleter still runs
    // when the last copy goes. The weak reference lets it outlive the console.
    std::weak_ptr<HoldTarget> target = _holdTarget;
    return PromptHold(static_cast<void*>(nullptr), [target, client, line](void*) {
        auto alive = target.lock();
        if (!alive)
            return;
        std::lock_guard<std::mutex> lock(alive->mutex);
        if (alive->console)
            alive->console->releasePrompt(client, line);
    });
}

void Console::releasePrompt(int number, unsigned line)
{
    // Taken here, so the last copy of a hold must not be let go by code that already has this
    // mutex.
    std::lock_guard<std::mutex> lock(_clientsMutex);
    for (Client& client : _clients) {
        if (client.number != number || client.promptHolds == 0)
            continue;
        // Below the bound again: its next lines may run.
        const bool resumes = client.promptHolds-- == kMaxWaitingCommands;
        for (Reply& reply : client.replies)
            if (reply.line == line && reply.holds > 0)
                --reply.holds;
        // sendFinishedReplies stands first so that it runs in either case. The wake is needed as
        // the release may come from another thread while serve sleeps in poll; a count falling
        // from 8 to 7 also lets waiting lines go on.
        if (sendFinishedReplies(client) || resumes)
            wake();
    }
}

void Console::startReply(int number)
{
    std::lock_guard<std::mutex> lock(_clientsMutex);
    for (Client& client : _clients) {
        if (client.number != number)
            continue;
        Reply reply;
        reply.line = ++client.linesRun;
        client.replies.push_back(std::move(reply));
    }
}

void Console::endReply(int number)
{
    std::lock_guard<std::mutex> lock(_clientsMutex);
    for (Client& client : _clients) {
        if (client.number != number)
            continue;
        // A hold let go before the command returned found ran still false and left the reply in
        // place, so it is sent from here. A reply still held stays until releasePrompt.
        for (Reply& reply : client.replies)
            if (reply.line == client.linesRun)
                reply.ran = true;
        if (sendFinishedReplies(client))
            wake();
    }
}

bool Console::waitsForReplies(const Client& client)
{
    // Kept replies are counted besides holds because lines answered at once also pile up behind a
    // held one: one held line and seven quick ones make 8 replies with a single hold.
    return client.promptHolds >= kMaxWaitingCommands || client.replies.size() >= size_t(kMaxWaitingCommands)
           || !client.output.empty();
}

bool Console::waitedTooLong(const Client& client, std::chrono::steady_clock::time_point now)
{
    // One that cannot take text any more has only its lines to run.
    return (client.inputEnded || client.sendingEnded) && !client.unwritable
           && now - client.lastMoved >= kHungUpWait;
}

bool Console::isFinished(const Client& client, std::chrono::steady_clock::time_point now)
{
    // Its replies still held are waited for: it may read after it ended its sending.
    const bool nothingLeft = client.inputEnded && client.lines.empty()
                             && (client.unwritable || (client.output.empty() && client.replies.empty()));
    return nothingLeft || waitedTooLong(client, now);
}

void Console::markUnwritable(Client& client)
{
    // Lines already received are kept, as they still run; queueLocked refuses their text from now
    // on. promptHolds stays too, for the holds still out will each count it down.
    client.unwritable = true;
    client.output.clear();
    client.output.shrink_to_fit();
    client.replies.clear();
    client.repliesBytes = 0;
}

void Console::serve()
{
    std::vector<pollfd> fds;
    std::vector<int> numbers; // of the clients polled, in fds order from index 2
    while (_listening) {
        fds.clear();
        numbers.clear();
        fds.push_back({_wakeFds[0], POLLIN, 0});
        fds.push_back({_listenFd, POLLIN, 0});
        std::vector<int> dropped;
        int timeout = -1; // milliseconds; until the first hung-up client waited its bound
        {
            std::lock_guard<std::mutex> lock(_clientsMutex);
            const auto now = std::chrono::steady_clock::now();
            for (auto client = _clients.begin(); client != _clients.end();) {
                if (client->dropped) {
                    dropped.push_back(client->number);
                    ::close(client->fd);
                    client = _clients.erase(client);
                    continue;
                }
                // Lines it sent wait in its socket while earlier ones are unanswered.
                const bool reads = !client->inputEnded && client->lines.empty() && !waitsForReplies(*client);
                // The end of its sending is told apart from what it sent
                // before, which may wait unread behind its replies.
                const bool endWatched = !client->inputEnded && !client->sendingEnded;
                const short events = static_cast<short>((reads ? POLLIN : 0) | (client->output.empty() ? 0 : POLLOUT)
                                                        | (endWatched ? POLLRDHUP : 0));
                // Not watched while it waits for nothing of its socket, its
                // end seen: one that hung up would report it to every poll.
                fds.push_back({events ? client->fd : -1, events, 0});
                // Added even when the descriptor is -1, which poll skips, so that fds[i] always
                // belongs to numbers[i - 2].
                numbers.push_back(client->number);
                if ((client->inputEnded || client->sendingEnded) && !client->unwritable) {
                    // Rounded up: with 0.4 ms left poll waits 1 ms, where 0 would make the loop
                    // spin until the bound is reached.
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(client->lastMoved + kHungUpWait - now);
                    const int wait = static_cast<int>(std::max<long long>(0, left.count()));
                    timeout = timeout < 0 ? wait : std::min(timeout, wait);
                }
                ++client;
            }
        }
        for (int number : dropped)
            cocos2d::log("-----Console: dropped client %d, which does not read----", number);
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents) {
            char drained[64];
            while (::read(_wakeFds[0], drained, sizeof drained) > 0) {
            }
        }
        if (!_listening)
            break;
        // The new client is in neither list of this pass; the next one polls it and writes its
        // first prompt.
        if (fds[1].revents & POLLIN)
            acceptClient();
        for (size_t i = 2; i < fds.size(); ++i) {
            const short revents = fds[i].revents;
            if (!revents)
                continue;
            const int number = numbers[i - 2];
            // poll reports a hang-up or error even when not asked. Checking the requested events
            // keeps a client whose reading is paused from being read early.
            const bool readable = (fds[i].events & POLLIN) && (revents & (POLLIN | POLLHUP | POLLERR));
            if (revents & (POLLRDHUP | POLLHUP | POLLERR)) {
                std::lock_guard<std::mutex> lock(_clientsMutex);
                for (Client& client : _clients) {
                    if (client.number != number || client.sendingEnded)
                        continue;
                    client.sendingEnded = true;
                    // Starts the 5 s bound when the end is first seen, unless reading the end of
                    // input has already started it.
                    if (!client.inputEnded)
                        client.lastMoved = std::chrono::steady_clock::now();
                }
            }
            if (revents & (POLLOUT | POLLHUP | POLLERR)) {
                std::lock_guard<std::mutex> lock(_clientsMutex);
                for (Client& client : _clients) {
                    if (client.number != number)
                        continue;
                    // Past a hang-up the text goes nowhere; the lines it sent
                    // before still run.
                    if (!writeToClient(client) || (!readable && (revents & (POLLHUP | POLLERR))))
                        markUnwritable(client);
                }
            }
            // A hang-up is read as the end of its input, after what it sent.
            if (readable)
                readFromClient(fds[i].fd, number);
        }
        // Lines received now, or held back until replies went out; a client
        // that hung up is closed once all it sent has run.
        for (int number : numbers)
            if (!runWaitingLines(number))
                closeClient(number);
    }
}

void Console::closeClient(int number)
{
    // Closed under the lock, and only on the console's thread: no one else
    // writes to this descriptor, whose number the system may give out again.
    std::lock_guard<std::mutex> lock(_clientsMutex);
    for (auto client = _clients.begin(); client != _clients.end(); ++client) {
        if (client->number != number)
            continue;
        sendEveryReply(*client);
        writeToClient(*client); // what it can still take, such as a last prompt
        ::close(client->fd);
        _clients.erase(client);
        return;
    }
}

void Console::acceptClient()
{
    // One connection per pass is enough, since poll reports the listening socket again while
    // others are pending.
    int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    std::lock_guard<std::mutex> lock(_clientsMutex);
    Client client;
    client.fd = fd;
    // Goes from the largest int back to 1, which avoids overflow and never gives out 0, the client
    // number of an empty Answering.
    _lastNumber = _lastNumber == std::numeric_limits<int>::max() ? 1 : _lastNumber + 1;
    client.number = _lastNumber;
    queueLocked(client, kPrompt, sizeof kPrompt - 1);
    _clients.push_back(std::move(client));
}

bool Console::writeToClient(Client& client)
{
    size_t sent = 0;
    while (sent < client.output.size()) {
        // Must not block, as _clientsMutex is held. MSG_NOSIGNAL turns a write to a closed
        // connection into an error instead of a SIGPIPE that could end the process.
        const ssize_t n = ::send(client.fd, client.output.data() + sent, client.output.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            client.lastMoved = std::chrono::steady_clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const bool wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        // Keeps what was not taken: of 5000 bytes with 3000 sent before the socket filled up, the
        // last 2000 stay and the result is true. Any other error returns false.
        client.output.erase(0, sent);
        return wouldBlock;
    }
    client.output.clear();
    return true;
}

void Console::readFromClient(int fd, int number)
{
    char buffer[1024];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    std::lock_guard<std::mutex> lock(_clientsMutex);
    auto client = std::find_if(_clients.begin(), _clients.end(),
                               [number](const Client& each) { return each.number == number; });
    if (client == _clients.end())
        return;
    std::string& pending = client->input;
    if (n <= 0) {
        client->inputEnded = true;
        client->lastMoved = std::chrono::steady_clock::now();
        // A last line without its newline runs at the end of the file; one
        // cut by a reset does not.
        if (n == 0 && !pending.empty())
            client->lines.push_back(std::move(pending));
        pending.clear();
        if (n < 0)
            markUnwritable(*client);
        return;
    }
    // One read may hold several lines and a piece: "a\nb\nhe" gives the lines a and b and leaves
    // "he", which a later "lp\n" completes to help.
    for (ssize_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        if (c == '\n') {
            client->lines.emplace_back();
            client->lines.back().swap(pending);
        } else if (pending.size() < kMaxLine) {
            pending += c;
        }
    }
}

bool Console::runWaitingLines(int number)
{
    bool leftBehind = false;
    for (;;) {
        // Taken out under the lock and run outside it: a command may queue a
        // reply or take the commands' lock.
        std::string line;
        {
            std::lock_guard<std::mutex> lock(_clientsMutex);
            auto client = std::find_if(_clients.begin(), _clients.end(),
                                       [number](const Client& each) { return each.number == number; });
            // True tells serve there is nothing to close here: the client is gone, or its dropped
            // mark is handled at the start of the next pass.
            if (client == _clients.end() || client->dropped)
                return true;
            // Tried before the checks below because unsent output holds up the next line; if the
            // socket takes it all now, the loop goes on without another poll.
            if (!client->output.empty() && !writeToClient(*client))
                markUnwritable(*client);
            const auto now = std::chrono::steady_clock::now();
            if (isFinished(*client, now)) {
                leftBehind = waitedTooLong(*client, now)
                             && (!client->inputEnded || !client->lines.empty() || !client->replies.empty()
                                 || !client->output.empty());
                break;
            }
            if (client->lines.empty() || waitsForReplies(*client))
                return true;
            line.swap(client->lines.front());
            client->lines.pop_front();
            // Each line that runs renews the bound, so a client that hung up with many lines
            // waiting is not cut off while they make progress.
            client->lastMoved = now;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only the exact word leaves; with a space around it the line goes to runLine as a command
        // name. Lines queued behind it are discarded with the client.
        if (line == "exit" || line == "quit")
            return false;
        startReply(number);
        t_answering = {this, number};
        runLine(number, line);
        t_answering = {};
        endReply(number);
    }
    // Outside the lock: the log reaches the console's clients too.
    if (leftBehind)
        cocos2d::log("-----Console: closing client %d, which hung up: what it waited for did not come within %lld s----",
                     number, static_cast<long long>(kHungUpWait.count()));
    return false;
}

void Console::runLine(int number, const std::string& line)
{
    size_t start = line.find_first_not_of(" \t");
    // A blank line runs nothing but still gets its prompt, through endReply.
    if (start == std::string::npos)
        return;
    size_t end = line.find_first_of(" \t", start);
    std::string name = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string args;
    if (end != std::string::npos) {
        // "  echo  a b " gives the name echo and the arguments "a b ": the blanks between are
        // skipped, those at the end are kept.
        size_t argStart = line.find_first_not_of(" \t", end);
        if (argStart != std::string::npos)
            args = line.substr(argStart);
    }
    // Copied so that it runs without _commandsMutex: a command may then add or remove commands,
    // even itself.
    std::function<void(int, const std::string&)> callback;
    {
        std::lock_guard<std::mutex> lock(_commandsMutex);
        auto it = _commands.find(name);
        if (it != _commands.end())
            callback = it->second.callback;
    }
    if (callback)
        callback(number, args);
    else
        send(number, "Unknown command. Type 'help' for options\n");
}

// Called by stop after the join, so no command is running and no other thread writes to these
// sockets.
void Console::closeClients()
{
    std::lock_guard<std::mutex> lock(_clientsMutex);
    for (Client& client : _clients) {
        sendEveryReply(client);
        writeToClient(client); // what it can still take, such as a reply queued just before the stop
        ::close(client.fd);
    }
    _clients.clear();
}

} // namespace cocos2d
