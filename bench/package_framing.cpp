// Package framing and the game connection's send path. N is the payload
// size; each package adds its 10-byte header.
//
// Pairs to compare (same bytes in each pair), printed as ratios of the
// fastest and of the median run, the runs interleaved:
//   BM_CopyStream/N        memcpy of a stream of packages with N-byte payloads (baseline)
//   BM_CutPackages/N       framing: the same stream cut into packages and taken off the received queue
//   BM_RawSocketSend/N/B   plain blocking send() over loopback TCP, B packages per send (baseline)
//   BM_ConnectorSend/N/B   the same packages through Connector::SendPackage and the event loop,
//                          B packages per frame as a client sends them, each batch waited for
//                          (B = 0: the whole 256 KiB stream at once)
// The send pair counts the whole process's CPU time: the connector sends on
// its event-loop thread, and both sides' sink receives on a thread of its own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchRatios.h"

#include "engine/2d/Director.h"
#include "game/tcpclient/BasePackage.h"
#include "game/tcpclient/Connector.h"
#include "game/tcpclient/DataPackageProcess.h"
#include "game/tcpclient/EventLoop.h"

namespace {

constexpr size_t kStreamBytes = 256 * 1024;

// Builds whole packages back to back and reports their number through packages. A 64-byte payload
// makes 74-byte packages, and 262144 / 74 gives 3542 of them, 262108 bytes in all, so the stream
// is a little shorter than kStreamBytes rather than ending in a cut package.
std::vector<uint8_t> PackageStream(size_t payloadSize, size_t& packages)
{
    const size_t packageSize = payloadSize + kPackageHeaderSize;
    // A package larger than the stream size would give zero, so at least one is made.
    packages = std::max<size_t>(1, kStreamBytes / packageSize);
    std::vector<uint8_t> stream(packages * packageSize);
    for (size_t i = 0; i < packages; ++i) {
        uint8_t* head = stream.data() + i * packageSize;
        WriteBigEndian32(head, uint32_t(i));
        WriteBigEndian16(head + 4, 1);
        WriteBigEndian16(head + 6, 0);
        // The length field counts the header as well as the payload and has 16 bits, so 65525 is
        // the largest payload that fits: 65525 + 10 = 65535.
        WriteBigEndian16(head + kPackageLengthOffset, uint16_t(packageSize));
        // memset keeps only the low byte of i, so the fill repeats every 256 packages.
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
        // The target is never read, so without these two calls the compiler could drop the copy.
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
    // Made without an event loop and never connected: the bytes are handed straight to the package
    // process, and cutting and popping both run on this thread.
    auto connector = Connector::Create(nullptr);
    DataPackageProcess& process = *connector->GetPackageProcess();
    for (auto _ : state) {
        process.AppendReceived(stream.data(), uint32_t(stream.size()));
        size_t taken = 0;
        while (DataPackagePtr package = process.ReceivedQueue().Pop())
            ++taken;
        // The stream ends on a package boundary, so nothing should carry over to the next round
        // and every round must yield the full count.
        if (taken != packages)
            state.SkipWithError("lost packages");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * stream.size()));
    state.SetItemsProcessed(int64_t(state.iterations() * packages));
}

// A loopback server that reads and counts everything.
class CountingSink {
public:
    // Port 0 asks the system for a free port, which getsockname then reads back. The socket is
    // listening before the constructor returns, so a client may connect before the thread has
    // reached accept. The thread starts last, when the descriptor it reads is already set.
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
        // Wakes the thread out of accept with an error, which ends Run. The descriptor is closed
        // only after the join, so its number can't be reused while the thread still works with it.
        shutdown(_listen, SHUT_RDWR);
        _thread.join();
        close(_listen);
    }
    uint16_t port() const { return _port; }
    uint64_t received() const { return _received.load(std::memory_order_acquire); }
    // total counts from the sink's creation, not from the last batch, since the counter is never
    // reset. There is no time limit: a total that is never reached keeps the caller here.
    void WaitFor(uint64_t total) const
    {
        while (received() < total)
            std::this_thread::yield();
    }

private:
    // Serves one client at a time and goes back to accept only when recv returns 0 or an error.
    // The destructor's join therefore waits until a connected client has closed its end.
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
    // Turns off the delay for small segments, so a short batch leaves at once instead of waiting
    // for an acknowledgement.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const size_t packageSize = size_t(state.range(0)) + kPackageHeaderSize;
    // With N = 64 and B = 16 a batch is 16 * 74 = 1184 bytes. The 3542 packages make 222 batches,
    // the last holding 6 packages or 444 bytes, which is why the end is capped below.
    const size_t batchBytes = state.range(1) ? size_t(state.range(1)) * packageSize : stream.size();
    uint64_t total = 0;
    for (auto _ : state) {
        for (size_t batch = 0; batch < stream.size(); batch += batchBytes) {
            const size_t end = std::min(stream.size(), batch + batchBytes);
            // send may accept only part of the range, so it is repeated from where it stopped.
            // MSG_NOSIGNAL turns a closed peer into an error return instead of a signal that would
            // end the process.
            for (size_t sent = batch; sent < end;) {
                const ssize_t n = send(fd, stream.data() + sent, end - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    state.SkipWithError("send failed");
                    return;
                }
                sent += size_t(n);
            }
            total += end - batch;
            sink.WaitFor(total);
        }
    }
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations() * stream.size()));
    state.SetItemsProcessed(int64_t(state.iterations() * packages));
}

void BM_ConnectorSend(benchmark::State& state)
{
    const size_t payloadSize = size_t(state.range(0));
    const size_t packageSize = payloadSize + kPackageHeaderSize;
    size_t packages = 0;
    // Only the package count is used from this stream. The packages sent are built one by one
    // inside the timed loop, so building them is part of the measured cost.
    const auto stream = PackageStream(payloadSize, packages);
    const size_t batchPackages = state.range(1) ? size_t(state.range(1)) : packages;
    std::vector<uint8_t> payload(payloadSize, 0x5a);
    CountingSink sink;
    EventLoop loop;
    loop.Start();
    auto connector = Connector::Create(&loop);
    connector->Connect("127.0.0.1", sink.port(), nullptr);
    // The connection is set up on the loop's thread, so this thread waits for the state to change
    // before timing starts.
    while (connector->GetState() != kConnectionConnected)
        std::this_thread::yield();
    uint64_t total = 0;
    for (auto _ : state) {
        for (size_t batch = 0; batch < packages; batch += batchPackages) {
            const size_t count = std::min(batchPackages, packages - batch);
            for (size_t i = 0; i < count; ++i)
                connector->SendPackage(BuildDataPackage(1, payload.data(), int(payload.size())));
            // Expects each package to take exactly header plus payload on the wire; fewer bytes
            // would leave WaitFor spinning.
            total += count * packageSize;
            sink.WaitFor(total);
        }
    }
    // Closed while the loop still runs, and the loop stopped after it. The sink was declared
    // first, so it is destroyed last and joins its thread once the connection has ended.
    connector->Close();
    loop.Stop();
    state.SetBytesProcessed(int64_t(state.iterations() * packages * packageSize));
    state.SetItemsProcessed(int64_t(state.iterations() * packages));
}

#define FRAMING_BENCHMARK(name) \
    BENCHMARK(name)->Repetitions(5)->ComputeStatistics("min", bench::fastest) \
        ->ComputeStatistics("max", bench::slowest)->ReportAggregatesOnly(true)
FRAMING_BENCHMARK(BM_CopyStream)->Arg(64)->Arg(1024)->Arg(65525);
FRAMING_BENCHMARK(BM_CutPackages)->Arg(64)->Arg(1024)->Arg(65525);
// The first argument is N and the second B. With real time the iteration count and the rates
// follow the wall clock, while the CPU column covers all threads.
FRAMING_BENCHMARK(BM_RawSocketSend)->Args({64, 16})->Args({64, 0})->Args({65525, 0})->MeasureProcessCPUTime()->UseRealTime();
FRAMING_BENCHMARK(BM_ConnectorSend)->Args({64, 16})->Args({64, 0})->Args({65525, 0})->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    std::vector<bench::RatioPair> pairs;
    for (const char* size : {"64", "1024", "65525"})
        pairs.emplace_back(std::string("BM_CutPackages/") + size, std::string("BM_CopyStream/") + size);
    // Both sides of a pair take the same arguments, so each ratio compares equal package sizes and
    // batches.
    for (const char* args : {"64/16", "64/0", "65525/0"})
        pairs.emplace_back(std::string("BM_ConnectorSend/") + args, std::string("BM_RawSocketSend/") + args);
    return bench::runInterleaved(argc, argv, pairs);
}
