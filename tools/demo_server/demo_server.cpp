// The demo game server: the game protocol (10-byte big-endian header, UTF-8
// payloads) on 127.0.0.1, and the gateway query that tells the client where
// to connect. It serves loopback only and stops by itself after a while.
//
//   demo_server [--port 7610] [--http-port 7611] [--max-seconds 1800] [--ready-file <path>]
//
// --ready-file: the file is created once both ports listen, so a starter can
// wait for this server itself rather than for anything answering on a port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "DemoGame.h"
#include "game/tcpclient/BasePackage.h"

namespace {

// One thread polls the game connections while a second runs the HTTP gateway that hands out the
// game port. Received bytes gather in a Client, serve cuts them into packages, that client's
// Session answers, and encode and sendAll return the reply. Both ports must be bound before the
// ready file is written. The loop ends on g_stop or the deadline, and main then closes the sockets
// and joins the gateway thread.
std::atomic<bool> g_stop{false};

void onSignal(int)
{
    // Just sets the flag: the poll loop tests it before each pass, so the cleanup runs in main and
    // not in signal context.
    g_stop = true;
}

struct Client
{
    // Bytes not yet answered. TCP may split or merge packages, so an incomplete one waits here for
    // a later recv.
    std::string received;
    demo::Session session;
};

int listenOnLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    const int yes = 1;
    // Has to come before bind, so that a restarted server can take the port while old connections
    // are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Echoes the request's sequence number. The length field counts the header too: a 5-byte payload
// after the 10-byte header gives 15.
std::string encode(uint32_t sequence, const demo::Reply& reply)
{
    std::string package(kPackageHeaderSize + reply.payload.size(), '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(&package[0]);
    WriteBigEndian32(bytes, sequence);
    WriteBigEndian16(bytes + 4, reply.command);
    WriteBigEndian16(bytes + 6, reply.errorId);
    WriteBigEndian16(bytes + kPackageLengthOffset, static_cast<uint16_t>(package.size()));
    std::memcpy(bytes + kPackageHeaderSize, reply.payload.data(), reply.payload.size());
    return package;
}

bool sendAll(int fd, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, so the next pass resumes at the offset.
        // MSG_NOSIGNAL turns a closed peer into an error return.
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Answers every whole package in the client's buffer; false when the stream
// is corrupt or the client went away.
bool serve(int fd, Client& client)
{
    while (client.received.size() >= kPackageHeaderSize) {
        const auto* header = reinterpret_cast<const uint8_t*>(client.received.data());
        const uint16_t length = ReadBigEndian16(header + kPackageLengthOffset);
        // A length of 0 would otherwise erase nothing and loop forever, and the payload size
        // computed below would wrap around.
        if (length < kPackageHeaderSize)
            return false;
        // With 12 bytes buffered of a 15-byte package, nothing is consumed until the rest arrives.
        if (client.received.size() < length)
            break;
        const uint32_t sequence = ReadBigEndian32(header);
        const uint16_t command = ReadBigEndian16(header + 4);
        const std::string payload = client.received.substr(kPackageHeaderSize, length - kPackageHeaderSize);
        // header points into this buffer, so the fields and payload are copied out before the
        // erase.
        client.received.erase(0, length);
        const demo::Reply reply = client.session.handle(command, payload);
        std::string shown = reply.payload;
        // Flattens line breaks in the logged copy to keep one line per reply; the payload sent
        // keeps them.
        for (char& c : shown)
            if (c == '\n')
                c = ' ';
        std::printf("demo server: command %u -> %s\n", command, shown.c_str());
        std::fflush(stdout);
        if (!sendAll(fd, encode(sequence, reply)))
            return false;
    }
    return true;
}

const char* textOption(int argc, char** argv, const char* name)
{
    // Stops one short of the end so that argv[i + 1] exists; a name given last, without a value,
    // is ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return nullptr;
}

int intOption(int argc, char** argv, const char* name, int fallback)
{
    const char* text = textOption(argc, argv, name);
    // The fallback covers only an absent option; text that is not a number becomes 0.
    return text ? std::atoi(text) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    const int port = intOption(argc, argv, "--port", 7610);
    const int httpPort = intOption(argc, argv, "--http-port", 7611);
    const int maxSeconds = intOption(argc, argv, "--max-seconds", 1800);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    const int listener = listenOnLoopback(port);
    if (listener < 0) {
        std::fprintf(stderr, "demo server: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
        return 1;
    }

    httplib::Server gateway;
    int session = 0;
    gateway.Get("/gateway", [&](const httplib::Request&, httplib::Response& response) {
        const std::string body = "{\"host\":\"127.0.0.1\",\"port\":" + std::to_string(port) +
                                 ",\"session\":\"demo-" + std::to_string(++session) + "\"}";
        response.set_content(body, "application/json");
    });
    if (!gateway.bind_to_port("127.0.0.1", httpPort)) {
        std::fprintf(stderr, "demo server: cannot listen on 127.0.0.1:%d\n", httpPort);
        return 1;
    }
    // Blocks in its own thread until gateway.stop(). The handler's captured locals stay valid
    // because main joins before returning.
    std::thread gatewayThread([&] { gateway.listen_after_bind(); });

    std::printf("demo server: game 127.0.0.1:%d, gateway http://127.0.0.1:%d/gateway\n", port, httpPort);
    std::fflush(stdout);
    if (const char* readyFile = textOption(argc, argv, "--ready-file")) {
        if (FILE* ready = std::fopen(readyFile, "w"))
            std::fclose(ready);
    }

    std::map<int, Client> clients;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds);
    while (!g_stop && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds;
        // The listener is always entry 0, so clients start at index 1 below.
        fds.push_back({listener, POLLIN, 0});
        for (const auto& entry : clients)
            fds.push_back({entry.first, POLLIN, 0});
        // The 200 ms timeout bounds how long a stop flag or the deadline can go unnoticed on an
        // idle server.
        if (poll(fds.data(), fds.size(), 200) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int fd = accept(listener, nullptr, nullptr);
            // Creates the entry with a fresh session; it is first polled on the next pass.
            if (fd >= 0)
                clients[fd];
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            // Hangups and errors also go to recv, which reports them as zero or negative.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int fd = fds[i].fd;
            char buffer[4096];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            Client& client = clients[fd];
            if (n > 0)
                client.received.append(buffer, static_cast<size_t>(n));
            if (n <= 0 || !serve(fd, client)) {
                // Erasing is fine mid-loop because fds is a separate snapshot of the map.
                close(fd);
                clients.erase(fd);
            }
        }
    }
    for (const auto& entry : clients)
        close(entry.first);
    close(listener);
    // Must precede the join, which would otherwise wait forever.
    gateway.stop();
    gatewayThread.join();
    std::printf("demo server: stopped\n");
    return 0;
}
