#pragma once

#include <deque>
#include <iterator>
#include <mutex>
#include <utility>

// Hand-over queue between exactly one producer thread and one consumer thread.
// The producer appends to the write list under the mutex; the consumer works
// on its own read list without the lock and swaps in the write list when its
// list runs dry. Order is first in, first out across both lists. The lists
// are arrays of blocks (std::deque), not one allocated node per element.
template <typename T>
class DoubleBufferedQueue {
public:
    using List = std::deque<T>;

    DoubleBufferedQueue() = default;
    DoubleBufferedQueue(const DoubleBufferedQueue&) = delete;
    DoubleBufferedQueue& operator=(const DoubleBufferedQueue&) = delete;

    // Producer.
    void Push(T element)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _writeList.push_back(std::move(element));
    }

    // Producer: appends a whole batch in order with one lock, leaving `batch`
    // empty. Into an empty write list the batch is swapped, not moved.
    void PushList(List& batch)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        Append(_writeList, batch);
    }

    // Consumer: the oldest element, or a value-initialised T when empty.
    T Pop()
    {
        RefillWhenEmpty();
        if (_readList.empty())
            return T();
        T front = std::move(_readList.front());
        _readList.pop_front();
        return front;
    }

    // Consumer: copies the oldest element without removing it.
    bool Peek(T& out)
    {
        RefillWhenEmpty();
        if (_readList.empty())
            return false;
        out = _readList.front();
        return true;
    }

    // Consumer: removes the oldest element of the read list; no lock.
    void DropFront()
    {
        if (!_readList.empty())
            _readList.pop_front();
    }

    // Consumer.
    bool IsEmpty()
    {
        if (!_readList.empty())
            return false;
        RefillWhenEmpty();
        return _readList.empty();
    }

    // Consumer: whether its own list is used up (the next take locks).
    bool ReadListEmpty() const { return _readList.empty(); }

    // Consumer: moves everything waiting behind the read list and hands the
    // read list out to be walked and unlinked from.
    List& TakeAll()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        Append(_readList, _writeList);
        return _readList;
    }

    // Only while neither thread works on the queue. Elements are destroyed
    // after the lock is released.
    void Clear()
    {
        List readList;
        List writeList;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            readList.swap(_readList);
            writeList.swap(_writeList);
        }
    }

private:
    static void Append(List& to, List& from)
    {
        if (to.empty())
            to.swap(from);
        else
            to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
        from.clear();
    }

    void RefillWhenEmpty()
    {
        if (!_readList.empty())
            return;
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_writeList.empty())
            _readList.swap(_writeList);
    }

    List _readList;
    List _writeList;
    std::mutex _mutex;
};
