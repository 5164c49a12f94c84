#pragma once

#include <atomic>
#include <cstdint>

#include "game/network/BasePackage.h"
#include "game/network/DoubleBufferedQueue.h"

// A DoubleBufferedQueue of packages that knows how many packages and package
// bytes it holds, so that either end can bound it (a header-only package is
// ten bytes but costs an allocation: bytes alone do not bound memory). The count rises before a package
// is handed over and falls after it was taken, so it never reads low. The
// consumer lowers it in steps (every kSettleEvery packages or kSettleBytes
// bytes, and whenever its list runs dry): one atomic operation per package
// would cost more than taking the package.
class PackageQueue {
public:
    using List = DoubleBufferedQueue<DataPackagePtr>::List;

    // Producer.
    void Push(DataPackagePtr package)
    {
        _bytes.fetch_add(SizeOf(package));
        _count.fetch_add(1);
        _queue.Push(std::move(package));
    }
    void PushList(List& batch)
    {
        uint64_t bytes = 0;
        for (const DataPackagePtr& package : batch)
            bytes += SizeOf(package);
        _bytes.fetch_add(bytes);
        _count.fetch_add(batch.size());
        _queue.PushList(batch);
    }

    // Consumer.
    DataPackagePtr Pop()
    {
        if (_queue.IsEmpty())
            return nullptr;
        DataPackagePtr package = _queue.Pop();
        Taken(SizeOf(package));
        return package;
    }
    bool Peek(DataPackagePtr& out) { return _queue.Peek(out); }
    void DropFront()
    {
        DataPackagePtr front;
        if (!_queue.Peek(front))
            return;
        _queue.DropFront();
        Taken(SizeOf(front));
    }
    bool IsEmpty() { return _queue.IsEmpty(); }

    // Only while neither thread works on the queue.
    void Clear()
    {
        _queue.Clear();
        _bytes.store(0);
        _count.store(0);
        _takenBytes = 0;
        _takenCount = 0;
    }

    // Any thread: the package bytes waiting.
    uint64_t Bytes() const { return _bytes.load(); }
    // Any thread: the packages waiting.
    uint64_t Count() const { return _count.load(); }

    static constexpr int kSettleEvery = 64;
    static constexpr uint64_t kSettleBytes = 64 * 1024;

private:
    void Taken(uint64_t bytes)
    {
        _takenBytes += bytes;
        if (++_takenCount >= kSettleEvery || _takenBytes >= kSettleBytes || _queue.ReadListEmpty()) {
            if (_takenBytes != 0)
                _bytes.fetch_sub(_takenBytes);
            _count.fetch_sub(uint64_t(_takenCount));
            _takenBytes = 0;
            _takenCount = 0;
        }
    }

    static uint64_t SizeOf(const DataPackagePtr& package) { return package ? package->length : 0; }

    DoubleBufferedQueue<DataPackagePtr> _queue;
    std::atomic<uint64_t> _bytes{0};
    std::atomic<uint64_t> _count{0};
    uint64_t _takenBytes = 0; // consumer: taken but not yet subtracted
    int _takenCount = 0;
};
