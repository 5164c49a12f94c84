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

#include "engine/base/Log.h"

namespace cocos2d {

namespace {

constexpr size_t kMaxLine = 4096; // longer lines are cut, never buffered without bound
const char kPrompt[] = "> ";

void sendAll(int fd, const std::string& text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

} // namespace

Console::Console()
{
    addCommand({"help", "Print this message", [this](int fd, const std::string&) {
                    std::string text = "Available commands:\n";
                    std::lock_guard<std::mutex> lock(_commandsMutex);
                    for (const auto& kv : _commands)
                        text += "\t" + kv.first + "\t" + kv.second.help + "\n";
                    sendAll(fd, text);
                }});
}

Console::~Console()
{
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
    if (::pipe2(_wakeFds, O_CLOEXEC) != 0) {
        cocos2d::log("-----Console pipe error:%d----", errno);
        return false;
    }
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    _port = ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 ? ntohs(addr.sin_port) : 0;
    _listenFd = fd;
    _listening = true;
    _thread = std::thread(&Console::serve, this);
    return true;
}

void Console::stop()
{
    if (!_listening)
        return;
    _listening = false;
    char wake = 1;
    (void)!::write(_wakeFds[1], &wake, 1);
    if (_thread.joinable())
        _thread.join();
    closeClients();
    ::close(_listenFd);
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

void Console::log(const char* text)
{
    if (!text)
        return;
    std::lock_guard<std::mutex> lock(_clientsMutex);
    for (int fd : _clients)
        sendAll(fd, text);
}

void Console::serve()
{
    while (_listening) {
        std::vector<pollfd> fds;
        fds.push_back({_wakeFds[0], POLLIN, 0});
        fds.push_back({_listenFd, POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(_clientsMutex);
            for (int fd : _clients)
                fds.push_back({fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break; // stop() woke us
        if (fds[1].revents & POLLIN)
            acceptClient();
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            if (!readFromClient(fds[i].fd)) {
                // Closed under the lock: log() must never write to a reused descriptor.
                std::lock_guard<std::mutex> lock(_clientsMutex);
                _clients.erase(std::remove(_clients.begin(), _clients.end(), fds[i].fd), _clients.end());
                _pending.erase(fds[i].fd);
                ::close(fds[i].fd);
            }
        }
    }
}

void Console::acceptClient()
{
    int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(_clientsMutex);
        _clients.push_back(fd);
    }
    sendAll(fd, kPrompt);
}

bool Console::readFromClient(int fd)
{
    char buffer[1024];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    std::string& pending = _pending[fd];
    for (ssize_t i = 0; i < n; ++i) {
        char c = buffer[i];
        if (c == '\n') {
            std::string line;
            line.swap(pending);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line == "exit" || line == "quit")
                return false;
            runLine(fd, line);
            sendAll(fd, kPrompt);
        } else if (pending.size() < kMaxLine) {
            pending += c;
        }
    }
    return true;
}

void Console::runLine(int fd, const std::string& line)
{
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return;
    size_t end = line.find_first_of(" \t", start);
    std::string name = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string args;
    if (end != std::string::npos) {
        size_t argStart = line.find_first_not_of(" \t", end);
        if (argStart != std::string::npos)
            args = line.substr(argStart);
    }
    std::function<void(int, const std::string&)> callback;
    {
        std::lock_guard<std::mutex> lock(_commandsMutex);
        auto it = _commands.find(name);
        if (it != _commands.end())
            callback = it->second.callback;
    }
    if (callback)
        callback(fd, args);
    else
        sendAll(fd, "Unknown command. Type 'help' for options\n");
}

void Console::closeClients()
{
    std::lock_guard<std::mutex> lock(_clientsMutex);
    for (int fd : _clients)
        ::close(fd);
    _clients.clear();
    _pending.clear();
}

} // namespace cocos2d
