#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Ref.h"

namespace cocos2d {

// A text console for network clients: one command per line, the first word
// names the command, the rest is its argument text. Clients are served on a
// thread of the console's own; command callbacks run there and must hand any
// engine or script work to the main thread themselves.
class Console : public Ref
{
public:
    struct Command
    {
        std::string name;
        std::string help;
        std::function<void(int fd, const std::string& args)> callback;
    };

    Console();
    ~Console() override;

    // Listens on the bind address (127.0.0.1 unless set otherwise); port 0
    // picks a free port (see getListeningPort). False when it cannot.
    bool listenOnTCP(int port);
    // Serves clients of an already listening socket (the console closes it).
    bool listenOnFileDescriptor(int fd);
    void stop();
    bool isListening() const { return _listening; }
    int getListeningPort() const { return _port; }
    void setBindAddress(const std::string& address);

    // A command with the name of an existing one replaces it.
    void addCommand(const Command& command);
    void removeCommand(const std::string& name);
    bool hasCommand(const std::string& name) const;
    // Sends the text to every connected client.
    void log(const char* text);

private:
    void serve();
    void acceptClient();
    // False when the client has gone.
    bool readFromClient(int fd);
    void runLine(int fd, const std::string& line);
    void closeClients();

    mutable std::mutex _commandsMutex;
    std::map<std::string, Command> _commands;
    std::string _bindAddress = "127.0.0.1";
    std::thread _thread;
    std::atomic<bool> _listening{false};
    int _listenFd = -1;
    int _port = 0;
    int _wakeFds[2] = {-1, -1};
    std::mutex _clientsMutex;
    std::vector<int> _clients;
    std::map<int, std::string> _pending; // partial lines per client
};

} // namespace cocos2d
