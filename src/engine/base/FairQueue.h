#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace cocos2d {

// Functions handed from any thread and run on one thread in frames, each
// source's in the order it handed them, the sources sharing the frames by
// fair queueing over what each function really took.
//
// Each source stands at a tag, in units of cost: what it has had. Once a
// function has run, its source moves on by the larger of its cost and the
// time it took, a frame's share of time counting as a frame's cost budget
// (8 ms as 8 MiB: about one unit a nanosecond); a value costing more than a
// frame's budget, or a function taking longer than its share (as one the
// machine took the processor from does), counts as one budget. The next function run is the front
// of the source due first: where it stands plus what its front is expected
// to take (its cost, or its last function's time if more), so a cheap
// function goes before a costly or slow one of a source standing level. A
// source that comes with nothing waiting stands level with the lowest of
// those waiting (no credit for its quiet time; a debt it keeps), so it runs
// next unless its function is costlier than theirs. Among sources due at
// once, one that came with nothing waiting goes first, then the source
// enrolled (or first seen) earlier: the same queue runs the same way on
// every run.
//
// A frame runs the functions handed before it began while its cost budget
// and, when timed, its time share last; the first always runs. A function
// due first that the budget has no room for ends the frame and runs in the
// next one whatever the budget, when it is due first there.
class FairQueue
{
public:
    using Clock = std::function<std::chrono::nanoseconds()>;

    FairQueue(size_t costPerFrame, std::chrono::nanoseconds timePerFrame);
    FairQueue(const FairQueue&) = delete;
    FairQueue& operator=(const FairQueue&) = delete;

    // Running thread, between frames.
    void setTimePerFrame(std::chrono::nanoseconds time) { _timePerFrame = time; }
    std::chrono::nanoseconds timePerFrame() const { return _timePerFrame; }
    // Untimed, a frame's share is its cost budget alone and no clock is read.
    void setTimed(bool timed) { _timed = timed; }
    bool isTimed() const { return _timed; }
    // The clock timed frames read (the steady clock when empty).
    void setClock(Clock clock) { _clock = std::move(clock); }

    // Any thread: `source` takes its place among sources standing level now,
    // before those first seen later.
    void enrol(const void* source);
    // Any thread.
    void push(std::function<void()>&& function, size_t cost, const void* source);
    // Any thread: what `source` handed and has not run leaves at once, and it
    // is no longer enrolled. Ends the functions outside the lock.
    void remove(const void* source);
    void clear();
    size_t size();
    bool hasWaiting() const { return _hasWaiting.load(std::memory_order_acquire); }

    // Running thread: one frame's share; how many functions ran.
    size_t runFrame();

private:
    struct Item
    {
        std::function<void()> function;
        size_t cost;
        uint64_t handed; // the queue's count of handed functions before it
    };
    struct Lane
    {
        const void* source = nullptr; // set once, when the lane is made
        std::deque<Item> waiting;
        uint64_t start = 0;  // where it stands: its front's start tag
        uint64_t finish = 0; // where its last function run left it
        uint64_t order = 0;  // enrolment, or first seen
        uint64_t lastTimeWorth = 0; // its last function's time, as cost
        bool cameIdle = false; // came with nothing waiting, not run since
        bool listed = false;   // in _due
        bool setAside = false; // its front came after the frame began
        bool running = false;
        bool removed = false; // while running: it starts anew
        bool owed = false;    // due first, ended a frame for the budget

        // What its front is expected to take: its cost (a value costing more
        // than a frame counts as a frame), or more when its last function
        // took longer.
        uint64_t expected(size_t costPerFrame) const
        {
            return std::max<uint64_t>(std::min(waiting.front().cost, costPerFrame), lastTimeWorth);
        }
    };

    // Under the mutex.
    void enter(Lane& lane);
    void list(Lane& lane);
    void unlist(Lane& lane);
    void afterRun(Lane& lane, size_t cost, uint64_t worth);
    static uint64_t timeWorth(std::chrono::nanoseconds took, double unitsPerNanosecond);
    std::chrono::nanoseconds now() const;

    const size_t _costPerFrame;
    std::chrono::nanoseconds _timePerFrame;
    bool _timed = true;
    Clock _clock;

    std::mutex _mutex;
    std::unordered_map<const void*, Lane> _lanes;
    std::unordered_map<const void*, uint64_t> _enrolled;
    uint64_t _nextOrder = 0;
    // A source with a function waiting, and what its front says, which holds
    // while it is listed (a function handed goes behind the front).
    struct Listed
    {
        uint64_t due;         // where it stands plus what its front is expected to take
        uint64_t start;       // where it stands
        uint64_t frontHanded; // its front's Item::handed
        uint64_t order;
        bool cameIdle;
        Lane* lane;
    };
    // In no order: the sources are few (a game's sockets, its HTTP client,
    // the rest), and a look at each beats keeping them ordered.
    std::vector<Listed> _due;
    // Sources whose front came while the frame ran: back in _due after it.
    std::vector<Lane*> _setAside;
    // Where the last function run stood; never goes back while any wait.
    uint64_t _fairTime = 0;
    uint64_t _handed = 0;
    size_t _count = 0;
    std::atomic<bool> _hasWaiting{false};
};

} // namespace cocos2d
