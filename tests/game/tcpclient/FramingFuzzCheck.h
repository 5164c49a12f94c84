#pragma once

// Shared by the framing fuzzer and the replay of its seed corpus: feeds one
// input into the framing code whole and in pseudo-random 1..32-byte chunks and
// checks both against a plain reference cutter.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game/tcpclient/Connector.h"
#include "game/tcpclient/DataPackageProcess.h"

struct FramingOutcome {
    std::vector<std::string> packages;
    bool broken = false;

    bool operator==(const FramingOutcome& other) const
    {
        return packages == other.packages && broken == other.broken;
    }
};

// The framing rules written as plainly as possible.
inline FramingOutcome ReferenceCut(const uint8_t* data, size_t size)
{
    FramingOutcome outcome;
    size_t offset = 0;
    while (size - offset >= kPackageHeaderSize) {
        const size_t length = ReadBigEndian16(data + offset + kPackageLengthOffset);
        if (length < kPackageHeaderSize) {
            outcome.broken = true;
            break;
        }
        if (size - offset < length)
            break;
        outcome.packages.emplace_back(reinterpret_cast<const char*>(data + offset), length);
        offset += length;
    }
    return outcome;
}

// One connector for the whole run, restarted for every feed: a processor's
// two 512000-byte buffers cost far more than cutting a typical input.
inline Connector& ReusedConnector()
{
    static auto* connector = new std::shared_ptr<Connector>(Connector::Create(nullptr)); // lives as long as the run
    return **connector;
}

// Feeds `data` in the chunk sizes `nextChunk` gives and collects the result.
template <typename ChunkSize>
FramingOutcome FeedInChunks(const uint8_t* data, size_t size, ChunkSize nextChunk)
{
    Connector& connector = ReusedConnector();
    DataPackageProcess& process = *connector.GetPackageProcess();
    process.Restart();
    connector.ChangeState(kConnectionClosed, kConnectionIdle);
    FramingOutcome outcome;
    auto collect = [&] {
        while (DataPackagePtr package = process.ReceivedQueue().Pop())
            outcome.packages.emplace_back(reinterpret_cast<const char*>(package->data), package->length);
    };
    for (size_t offset = 0; offset < size;) {
        const size_t chunk = std::min(nextChunk(), size - offset);
        if (!process.AppendReceived(data + offset, uint32_t(chunk)))
            break; // only a broken stream fills up
        offset += chunk;
        collect();
    }
    outcome.broken = process.IsStreamBroken();
    const bool ownerClosed = connector.GetState() == kConnectionClosed;
    if (ownerClosed != outcome.broken)
        outcome.packages.emplace_back("<owner state disagrees with the stream>");
    return outcome;
}

// Empty when all three agree; else what differed.
inline std::string CheckFramingSplitIndependence(const uint8_t* data, size_t size)
{
    // Past a few of the largest packages, a longer input adds nothing for the
    // cutting but time.
    size = std::min<size_t>(size, 4 * 65536);
    const FramingOutcome reference = ReferenceCut(data, size);
    const FramingOutcome whole = FeedInChunks(data, size, [size] { return size; });
    std::minstd_rand random(static_cast<uint32_t>(size) * 2654435761u + (size ? data[0] : 0));
    std::uniform_int_distribution<size_t> chunkSize(1, 32);
    const FramingOutcome chunked = FeedInChunks(data, size, [&] { return chunkSize(random); });
    if (!(whole == reference))
        return "whole input cut differently from the reference";
    if (!(chunked == reference))
        return "chunked input cut differently from the reference";
    return std::string();
}
