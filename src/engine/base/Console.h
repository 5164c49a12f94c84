#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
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
//
// A callback names its client by a connection number that is never given to
// another connection, so a reply sent later reaches only the client that
// asked, or no one when it has gone. Text for clients is queued and written
// by the console's thread: log and send never wait for a client, and a client
// that lets more than kMaxQueuedBytes pile up unread is disconnected.
//
// A client's next line runs only once the replies of those before it are
// out: its reading pauses while text queued for it waits for its socket, or
// while kMaxWaitingCommands of its commands wait for a reply to come later
// (see holdPrompt). A fast client is held back by TCP itself; nothing it
// sent is dropped and its lines run in order. A client that hangs up (end of
// file, or a reset) still has every line it sent run, in the same steps, and
// is closed after the last.
class Console : public Ref
{
public:
    struct Command
    {
        std::string name;
        std::string help;
        std::function<void(int client, const std::string& args)> callback;
    };

    static constexpr size_t kMaxQueuedBytes = 1 << 20;
    static constexpr int kMaxWaitingCommands = 8;

    Console();
    ~Console() override;

    // Listens on the bind address (127.0.0.1 unless set otherwise); port 0
    // picks a free port (see getListeningPort). False when it cannot.
    bool listenOnTCP(int port);
    // Serves clients of an already listening socket (the console closes it).
    bool listenOnFileDescriptor(int fd);
    // Closes every client after writing what was queued for it, as far as its
    // socket takes it without waiting. Not from a command callback, which runs
    // on the thread that this joins.
    void stop();
    bool isListening() const { return _listening; }
    int getListeningPort() const { return _port; }
    void setBindAddress(const std::string& address);

    // A command with the name of an existing one replaces it.
    void addCommand(const Command& command);
    void removeCommand(const std::string& name);
    bool hasCommand(const std::string& name) const;
    // Queues the text for every connected client.
    void log(const char* text);
    // Queues the text for the client of that connection number; false when
    // it is not connected (any more).
    bool send(int client, const std::string& text);

    // For a command whose reply comes later, from another thread: taken in
    // its callback, it holds that client's prompt back until the last copy of
    // the hold is gone, so the prompt follows the reply. Each hold counts as
    // a command waiting for its reply. A hold may outlive the console.
    using PromptHold = std::shared_ptr<void>;
    PromptHold holdPrompt(int client);

private:
    struct Client
    {
        int fd = -1;
        int number = 0;
        std::string input;             // a partial line
        std::deque<std::string> lines; // read, waiting to run
        std::string output;            // queued, not yet written
        bool dropped = false;
        // It hung up: nothing more comes, what it sent still runs.
        bool inputEnded = false;
        // Its socket takes no more text: what is queued for it is let go.
        bool unwritable = false;
        int promptHolds = 0;
        bool promptOwed = false; // a line ran while its reply was held
    };
    // What a prompt hold reaches: the console, until it goes.
    struct HoldTarget
    {
        std::mutex mutex;
        Console* console = nullptr;
    };

    void serve();
    void acceptClient();
    // Receives into the client's lines; at the end of its input (end of file
    // or a reset) marks it so.
    void readFromClient(int fd, int number);
    // Runs the client's lines while its replies are out; false when it is to
    // be closed: it asked to leave, or it hung up and all it sent has run
    // (what was queued for it written, while it can still take text).
    bool runWaitingLines(int number);
    // Under _clientsMutex: its lines wait for replies to go out first.
    static bool waitsForReplies(const Client& client);
    // Under _clientsMutex: it hung up and nothing of it is left to run or write.
    static bool isFinished(const Client& client);
    static void markUnwritable(Client& client);
    void closeClient(int number);
    // Writes what the socket takes now; false when the client has gone.
    bool writeToClient(Client& client);
    void runLine(int number, const std::string& line);
    // After a line ran: the prompt now, or once its reply's holds are gone.
    void promptAfterLine(int number);
    void releasePrompt(int number);
    // Under _clientsMutex: queues the text, or marks a client that is too far behind.
    bool queueLocked(Client& client, const char* text, size_t length);
    void wake();
    // Each client is written what its socket takes now, then closed.
    void closeClients();

    mutable std::mutex _commandsMutex;
    std::map<std::string, Command> _commands;
    std::string _bindAddress = "127.0.0.1";
    std::thread _thread;
    std::atomic<bool> _listening{false};
    int _listenFd = -1;
    int _port = 0;
    int _wakeFds[2] = {-1, -1};
    std::mutex _clientsMutex; // taken after _commandsMutex where both are held
    std::vector<Client> _clients;
    int _lastNumber = 0;
    std::shared_ptr<HoldTarget> _holdTarget = std::make_shared<HoldTarget>();
};

} // namespace cocos2d
