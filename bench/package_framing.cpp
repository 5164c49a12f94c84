// Package framing and the game connection's send path.
//
// Pairs to compare (same bytes in each pair):
//   BM_CopyStream/N      memcpy of a stream of N-byte packages   (baseline)
//   BM_CutPackages/N     framing: the same stream cut into packages and taken off the received queue
//   BM_RawSocketSend/N   plain blocking send() of the stream over loopback TCP (baseline)
//   BM_ConnectorSend/N   the same packages through Connector::SendPackage and the event loop

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "game/network/BasePackage.h"
#include "game/network/Connector.h"
#include "game/network/DataPackageProcess.h"
#include "game/network/EventLoop.h"

namespace {

constexpr size_t kStreamBytes = 256 * 1024;

std::vector<uint8_t> PackageStream(size_t packageSize, size_t& packages)
{
    packages = std::max<size_t>(1, kStreamBytes / packageSize);
    std::vector<uint8_t> stream(packages * packageSize);
    for (size_t i = 0; i < packages; ++i) {
        uint8_t* head = stream.data() + i * packageSize;
        WriteBigEndian32(head, uint32_t(i));
        WriteBigEndian16(head + 4, 1);
        WriteBigEndian16(head + 6, 0);
        WriteBigEndian16(head + kPackageLengthOffset, uint16_t(packageSize));
        std::memset(head + kPackageHeaderSize, int(i), packageSize - kPackageHeaderSize);
    }
    return stream;
}

void BM_CopyStream(benchmark::State& state)
{
    size_t packages = 0;
    const auto stream = PackageStream(size_t(state.range(0)), packages);
    std::vector<uint8_t> target(stream.size());
    for (auto _ : state) {
        std::memcpy(target.data(), stream.data(), stream.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * stream.size()));
    state.SetItemsProcessed(int64_t(state.iterations() * packages));
}

void BM_CutPackages(benchmark::State& state)
{
    size_t packages = 0;
    const auto stream = PackageStream(size_t(state.range(0)), packages);
    auto connector = Connector::Create(nullptr);
    DataPackageProcess& process = *connector->GetPackageProcess();
    for (auto _ : state) {
        process.AppendReceived(stream.data(), uint32_t(stream.size()));
        size_t taken = 0;
        while (DataPackagePtr package = process.ReceivedQueue().Pop())
            ++taken;
        if (taken != packages)
            state.SkipWithError("lost packages");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * stream.size()));
    state.SetItemsProcessed(int64_t(state.iterations() * packages));
}

// A loopback server that reads and counts everything.
class CountingSink {
public:
    CountingSink()
    {
        _listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(_listen, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
        listen(_listen, 4);
        _thread = std::thread([this] { Run(); });
    }
    ~CountingSink()
    {
        shutdown(_listen, SHUT_RDWR);
        _thread.join();
        close(_listen);
    }
    uint16_t port() const { return _port; }
    uint64_t received() const { return _received.load(std::memory_order_acquire); }
    void WaitFor(uint64_t total) const
    {
        while (received() < total)
            std::this_thread::yield();
    }

private:
    void Run()
    {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const int client = accept(_listen, nullptr, nullptr);
            if (client < 0)
                return;
            ssize_t got;
            while ((got = recv(client, buffer.data(), buffer.size(), 0)) > 0)
                _received.fetch_add(uint64_t(got), std::memory_order_release);
            close(client);
        }
    }

    int _listen = -1;
    uint16_t _port = 0;
    std::atomic<uint64_t> _received{0};
    std::thread _thread;
};

void BM_RawSocketSend(benchmark::State& state)
{
    size_t packages = 0;
    const auto stream = PackageStream(size_t(state.range(0)), packages);
    CountingSink sink;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(sink.port());
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    uint64_t total = 0;
    for (auto _ : state) {
        for (size_t sent = 0; sent < stream.size();) {
            const ssize_t n = send(fd, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                state.SkipWithError("send failed");
                break;
            }
            sent += size_t(n);
        }
        total += stream.size();
        sink.WaitFor(total);
    }
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations() * stream.size()));
    state.SetItemsProcessed(int64_t(state.iterations() * packages));
}

void BM_ConnectorSend(benchmark::State& state)
{
    const size_t packageSize = size_t(state.range(0));
    size_t packages = 0;
    const auto stream = PackageStream(packageSize, packages);
    std::vector<uint8_t> payload(packageSize - kPackageHeaderSize, 0x5a);
    CountingSink sink;
    EventLoop loop;
    loop.Start();
    auto connector = Connector::Create(&loop);
    connector->Connect("127.0.0.1", sink.port(), nullptr);
    while (connector->GetState() != kConnectionConnected)
        std::this_thread::yield();
    uint64_t total = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < packages; ++i)
            connector->SendPackage(BuildDataPackage(1, payload.data(), int(payload.size())));
        total += packages * packageSize;
        sink.WaitFor(total);
    }
    connector->Close();
    loop.Stop();
    state.SetBytesProcessed(int64_t(state.iterations() * packages * packageSize));
    state.SetItemsProcessed(int64_t(state.iterations() * packages));
}

} // namespace

BENCHMARK(BM_CopyStream)->Arg(64)->Arg(1024)->Arg(65535);
BENCHMARK(BM_CutPackages)->Arg(64)->Arg(1024)->Arg(65535);
BENCHMARK(BM_RawSocketSend)->Arg(64)->Arg(65535)->UseRealTime();
BENCHMARK(BM_ConnectorSend)->Arg(64)->Arg(65535)->UseRealTime();

BENCHMARK_MAIN();
