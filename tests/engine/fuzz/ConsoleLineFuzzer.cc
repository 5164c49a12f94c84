// The engine console's command lines on untrusted bytes, as a network client
// sends them: the input goes to a console over a local socket, followed by a
// line that ends the session. Every command the console runs must be the one
// the line names, with the argument text the line gives (lines cut at 4096
// bytes, a trailing carriage return dropped, blanks around the name
// skipped), and the session must end.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/Console.h"
#include "engine/base/Log.h"
#include "support/fuzz/FuzzSupport.h"

namespace {

constexpr size_t kMaxLine = 4096;

std::mutex g_mutex;
std::vector<std::string> g_ran; // "<name> <args>" of every command run

std::string g_address; // an abstract socket name, unique to the process

sockaddr_un Address(socklen_t* length)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    address.sun_path[0] = '\0';
    g_address.copy(address.sun_path + 1, sizeof(address.sun_path) - 1);
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + g_address.size());
    return address;
}

cocos2d::Console* StartConsole()
{
    cocos2d::setLogSink([](const std::string&) {});
    g_address = "orvane-console-fuzz-" + std::to_string(::getpid());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un address = Address(&length);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 4) != 0)
        fuzz_support::Fail("no local socket for the console");
    auto* console = new cocos2d::Console(); // serves for the rest of the process
    for (const char* name : {"a", "run", "b\x01"}) {
        console->addCommand({name, "", [name](int, const std::string& args) {
                                 std::lock_guard<std::mutex> lock(g_mutex);
                                 g_ran.push_back(std::string(name) + " " + args);
                             }});
    }
    if (!console->listenOnFileDescriptor(listener))
        fuzz_support::Fail("the console does not serve the socket");
    return console;
}

// What the console must run for the bytes: each whole line's command, up to
// a line "exit" or "quit", which ends the session.
std::vector<std::string> Expected(const std::string& input)
{
    std::vector<std::string> ran;
    size_t begin = 0;
    for (size_t end; (end = input.find('\n', begin)) != std::string::npos; begin = end + 1) {
        std::string line = input.substr(begin, std::min(end - begin, kMaxLine));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "exit" || line == "quit")
            break;
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        const size_t nameEnd = std::min(line.find_first_of(" \t", start), line.size());
        const std::string name = line.substr(start, nameEnd - start);
        const size_t argStart = line.find_first_not_of(" \t", nameEnd);
        const std::string args = argStart == std::string::npos ? "" : line.substr(argStart);
        if (name == "a" || name == "run" || name == "b\x01")
            ran.push_back(name + " " + args);
    }
    return ran;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static cocos2d::Console* console = StartConsole();
    (void)console;
    if (size > 3 * kMaxLine)
        return 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_ran.clear();
    }
    // A partial last line is completed by the line break before "exit".
    const std::string input = std::string(reinterpret_cast<const char*>(data), size) + "\nexit\n";
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un address = Address(&length);
    if (client < 0 || ::connect(client, reinterpret_cast<const sockaddr*>(&address), length) != 0)
        fuzz_support::Fail("cannot reach the console");
    size_t sent = 0;
    while (sent < input.size()) {
        const ssize_t n = ::send(client, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the console may end the session early ("quit")
        sent += size_t(n);
    }
    // The console closes its end once the session is over: read to the end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buffer[4096];
    for (;;) {
        pollfd p{client, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline)
            fuzz_support::Fail("the console did not end the session");
        if (::poll(&p, 1, 100) <= 0)
            continue;
        if (::recv(client, buffer, sizeof buffer, 0) <= 0)
            break;
    }
    ::close(client);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_ran != Expected(input))
        fuzz_support::Fail("the console ran other commands than the lines name");
    return 0;
}
