// silent_name_server <asked-file> <program> [arguments...]
//
// Runs the program where every host-name lookup hangs: in a mount and network
// namespace of its own (root only), /etc/resolv.conf names 127.0.0.1, where
// this process holds a UDP socket that reads each query and never answers.
// The resolver then waits out its one try of kSilentLookupTryMs (30 s, far
// longer than any program here takes to end). The first query
// creates <asked-file>, so a test or a script knows the lookup has begun.
// Ends with the program's exit status (128 + the signal when killed) after one
// line on standard error: "silent name server: <n> queries, the program ended
// <m> ms after the first" (m is -1 without a query). SIGINT, SIGTERM and
// SIGHUP are passed on to the program.
//
// Exit code 77 when the namespaces cannot be made (not root): a test skips.

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <string>

#include "../SilentNameServer.h"

namespace {

constexpr int kCannotIsolate = 77;

volatile sig_atomic_t g_program = 0;

void passOn(int signal)
{
    if (g_program > 0)
        kill(g_program, signal);
}

bool fail(const char* what)
{
    std::fprintf(stderr, "silent name server: %s: %s\n", what, std::strerror(errno));
    return false;
}

// Loopback is down in a new network namespace.
bool loopbackUp()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail("socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return ok || fail("bringing loopback up");
}

// Puts `text` over the system file `target`, for this mount namespace only.
bool replaceFile(const char* target, const std::string& text)
{
    char path[] = "/tmp/silent-name-server-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return fail("mkstemp");
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    const bool mounted = written && mount(path, target, nullptr, MS_BIND, nullptr) == 0;
    if (written && !mounted)
        fail(target);
    unlink(path);
    return mounted;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: silent_name_server <asked-file> <program> [arguments...]\n");
        return 2;
    }
    const std::string askedFile = argv[1];
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        fail("unshare");
        return kCannotIsolate;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !loopbackUp()) {
        fail("isolating");
        return kCannotIsolate;
    }
    const int server = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        fail("binding 127.0.0.1:53");
        return kCannotIsolate;
    }
    const std::string resolver =
        "nameserver 127.0.0.1\noptions timeout:" + std::to_string(kSilentLookupTryMs / 1000) + " attempts:1\n";
    if (!replaceFile("/etc/resolv.conf", resolver) ||
        !replaceFile("/etc/nsswitch.conf", "hosts: files dns\n"))
        return kCannotIsolate;

    sigset_t passed;
    sigemptyset(&passed);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&passed, signal);
    sigprocmask(SIG_BLOCK, &passed, nullptr);
    const pid_t child = fork();
    if (child < 0) {
        fail("fork");
        return 2;
    }
    if (child == 0) {
        sigprocmask(SIG_UNBLOCK, &passed, nullptr);
        execv(argv[2], argv + 2);
        std::fprintf(stderr, "silent name server: cannot run %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }

    g_program = child;
    struct sigaction action{};
    action.sa_handler = passOn;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    sigprocmask(SIG_UNBLOCK, &passed, nullptr);

    int queries = 0;
    std::chrono::steady_clock::time_point firstQuery;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            break;
        pollfd wait{server, POLLIN, 0};
        if (poll(&wait, 1, 20) <= 0)
            continue;
        char query[1500];
        while (recv(server, query, sizeof query, 0) > 0) {
            if (queries++ == 0) {
                firstQuery = std::chrono::steady_clock::now();
                close(open(askedFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            }
        }
    }
    const long long endedAfter =
        queries == 0 ? -1
                     : std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - firstQuery)
                           .count();
    std::fprintf(stderr, "silent name server: %d queries, the program ended %lld ms after the first\n", queries,
                 endedAfter);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
