/*
 * Provides random payloads, a connected socket pair and an IPv4 loopback address, none of which
 * depends on the others.
 */
#pragma once

// Helpers shared by the network client tests.

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/WaitUntil.h"

// 0..maxSize random bytes.
inline std::string RandomPayload(std::mt19937& random, size_t maxSize)
{
    std::uniform_int_distribution<size_t> size(0, maxSize);
    // Drawn as int because the standard distribution does not support character types.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string payload(size(random), '\0');
    for (char& c : payload)
        c = char(byte(random));
    return payload;
}

// A connected local stream pair, closed on destruction.
struct LocalPair {
    // -1 marks an end that is not open, which the destructor skips.
    int ends[2] = {-1, -1};
    LocalPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends); }
    ~LocalPair()
    {
        for (int fd : ends)
            if (fd >= 0)
                close(fd);
    }
    int first() const { return ends[0]; }
    int second() const { return ends[1]; }
    void closeSecond()
    {
        close(ends[1]);
        // Otherwise the destructor would close the same number again, by then perhaps another open
        // descriptor.
        ends[1] = -1;
    }
};

inline sockaddr_in LoopbackAddress(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}
