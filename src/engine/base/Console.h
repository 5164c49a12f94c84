#pragma once

#include <atomic>
#include <chrono>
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
// A client hears the replies in the order it sent the lines, each followed
// by its prompt: what a line's command sends while it runs, then what is sent
// while its prompt is held (see holdPrompt). A line answered at once waits
// behind the replies of the lines before it that come later.
//
// A client's next line runs only once the replies of those before it are
// out: its reading pauses while text queued for it waits for its socket, or
// while kMaxWaitingCommands of its lines wait for their replies. A fast
// client is held back by TCP itself; nothing it sent is dropped and its
// lines run in order. A client that hangs up (end of file, or a reset) still
// has every line it sent run, in the same steps, and is closed after the
// last. One that only ended its sending (a half-close) still reads: it is
// kept until the replies of its lines have gone out, unless nothing of it
// moved for kHungUpWait (a reply that never comes, a client that does not
// read), when it is closed with what it has. Its socket tells of the end
// even while the console reads nothing of it, so a client that never reads
// is closed too.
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
    static constexpr std::chrono::seconds kHungUpWait{5};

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
    // its callback, it holds that line's prompt, and the replies of the lines
    // after it, back until the last copy of the hold is gone. Meanwhile text
    // sent to the client from any thread but the console's goes to the first
    // line so held: replies handed to another thread in the order of the
    // lines, and each hold let go once its reply was sent, come in order.
    // Each hold counts as a command waiting for its reply. A hold may outlive
    // the console.
    using PromptHold = std::shared_ptr<void>;
    PromptHold holdPrompt(int client);

private:
    // A line's reply, kept while a line before it, or itself, waits for its
    // reply (a hold of its prompt): it goes out whole, after theirs.
    struct Reply
    {
        unsigned line = 0; // the line's number among the client's lines
        std::string text;
        int holds = 0;     // of its prompt, still out
        bool ran = false;  // its command returned: its prompt is due
    };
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
        // Its socket said it ended its sending, maybe before what it sent
        // was read: the bound on its waiting runs from then on.
        bool sendingEnded = false;
        // Its socket takes no more text: what is queued for it is let go.
        bool unwritable = false;
        int promptHolds = 0;
        // Since it hung up or ended its sending: when a line of it last ran
        // or a reply went out.
        std::chrono::steady_clock::time_point lastMoved;
        std::deque<Reply> replies; // of the lines from the first held one on
        size_t repliesBytes = 0;   // their text, counted with the queued text
        unsigned linesRun = 0;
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
    // Under _clientsMutex: it hung up and nothing of it is left to run or
    // write, or it ended its sending and what is left (lines, replies, text
    // it does not read) waited for kHungUpWait.
    static bool isFinished(const Client& client, std::chrono::steady_clock::time_point now);
    static bool waitedTooLong(const Client& client, std::chrono::steady_clock::time_point now);
    static void markUnwritable(Client& client);
    void closeClient(int number);
    // Writes what the socket takes now; false when the client has gone.
    bool writeToClient(Client& client);
    void runLine(int number, const std::string& line);
    // Before a line runs: a reply of its own, which what it sends goes to.
    void startReply(int number);
    // After a line ran: its prompt is due, now or once its holds are gone.
    void endReply(int number);
    void releasePrompt(int number, unsigned line);
    // Under _clientsMutex: the replies whose lines ran and hold nothing, from
    // the first on, go out with their prompts; true when any did.
    bool sendFinishedReplies(Client& client);
    // Under _clientsMutex: every reply kept goes out, as far as it got (the
    // client is closed, or its end is near).
    void sendEveryReply(Client& client);
    // Under _clientsMutex: queues the text, to the client or to one of its
    // replies (`reply`), or marks a client that is too far behind.
    bool queueLocked(Client& client, const char* text, size_t length, Reply* reply = nullptr);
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
