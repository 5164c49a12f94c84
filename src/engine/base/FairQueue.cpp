#include "engine/base/FairQueue.h"

#include <algorithm>
#include <utility>

namespace cocos2d {

namespace {

// Whether `a` is due before `b`.
template <class Listed>
bool dueBefore(const Listed& a, const Listed& b)
{
    if (a.due != b.due)
        return a.due < b.due;
    if (a.cameIdle != b.cameIdle)
        return a.cameIdle;
    return a.order < b.order;
}

} // namespace

FairQueue::FairQueue(size_t costPerFrame, std::chrono::nanoseconds timePerFrame)
    : _costPerFrame(std::max<size_t>(1, costPerFrame)), _timePerFrame(timePerFrame)
{
}

void FairQueue::enrol(const void* source)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _enrolled[source] = _nextOrder++;
}

void FairQueue::enter(Lane& lane)
{
    // No credit for the time it had nothing waiting; a debt it keeps.
    lane.start = std::max(lane.finish, _fairTime);
    lane.cameIdle = true;
    list(lane);
}

void FairQueue::list(Lane& lane)
{
    lane.listed = true;
    _due.push_back({lane.start + lane.expected(_costPerFrame), lane.start, lane.waiting.front().handed, lane.order,
                    lane.cameIdle, &lane});
}

void FairQueue::unlist(Lane& lane)
{
    if (lane.listed) {
        lane.listed = false;
        _due.erase(std::find_if(_due.begin(), _due.end(), [&lane](const Listed& l) { return l.lane == &lane; }));
    }
    if (lane.setAside) {
        lane.setAside = false;
        _setAside.erase(std::find(_setAside.begin(), _setAside.end(), &lane));
    }
}

void FairQueue::push(std::function<void()>&& function, size_t cost, const void* source)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _lanes.find(source);
    if (found == _lanes.end()) {
        found = _lanes.emplace(source, Lane()).first;
        found->second.source = source;
        auto enrolled = _enrolled.find(source);
        found->second.order = enrolled != _enrolled.end() ? enrolled->second : _nextOrder++;
    }
    Lane& lane = found->second;
    lane.waiting.push_back({std::move(function), cost, _handed++});
    // A running source enters after its run, a set-aside one after the frame.
    if (!lane.listed && !lane.running && !lane.setAside)
        enter(lane);
    ++_count;
    _hasWaiting.store(true, std::memory_order_release);
}

void FairQueue::remove(const void* source)
{
    std::deque<Item> removed;
    std::lock_guard<std::mutex> lock(_mutex);
    _enrolled.erase(source);
    auto found = _lanes.find(source);
    if (found == _lanes.end())
        return;
    Lane& lane = found->second;
    removed.swap(lane.waiting);
    _count -= removed.size();
    _hasWaiting.store(_count != 0, std::memory_order_release);
    unlist(lane);
    if (lane.running)
        lane.removed = true; // the running thread still points at it
    else
        _lanes.erase(found);
    // `removed` ends after the lock (declared before it): what a function
    // holds may hand or remove functions as it goes.
}

void FairQueue::clear()
{
    std::vector<std::deque<Item>> removed;
    std::lock_guard<std::mutex> lock(_mutex);
    for (auto it = _lanes.begin(); it != _lanes.end();) {
        Lane& lane = it->second;
        removed.emplace_back(std::move(lane.waiting));
        lane.waiting.clear();
        lane.listed = lane.setAside = false;
        if (lane.running) {
            lane.removed = true;
            ++it;
        } else {
            it = _lanes.erase(it);
        }
    }
    _due.clear();
    _setAside.clear();
    _count = 0;
    _hasWaiting.store(false, std::memory_order_release);
}

size_t FairQueue::size()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _count;
}

std::chrono::nanoseconds FairQueue::now() const
{
    if (_clock)
        return _clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

uint64_t FairQueue::timeWorth(std::chrono::nanoseconds took, double unitsPerNanosecond)
{
    if (took.count() <= 0)
        return 0;
    // Bounded far above any frame, so that tags cannot wrap.
    return uint64_t(std::min(double(took.count()) * unitsPerNanosecond, 0x1p52));
}

void FairQueue::afterRun(Lane& lane, size_t cost, uint64_t worth)
{
    // A function counts at most a frame's share of time, as its cost counts
    // at most a frame's budget: on a busy machine the thread may lose the
    // processor in any handler, and that wait is not the source's to owe.
    worth = std::min<uint64_t>(worth, _costPerFrame);
    lane.running = false;
    lane.lastTimeWorth = worth;
    if (lane.removed) {
        // Removed while it ran: what it handed since starts anew.
        lane.removed = false;
        lane.finish = 0;
        lane.lastTimeWorth = 0;
        if (lane.waiting.empty()) {
            _lanes.erase(lane.source);
            return;
        }
        enter(lane);
        return;
    }
    // What it took: the larger of its cost and its time. A source this run
    // left with nothing waiting pays its cost alone: its share of time is
    // what a backlog takes, and one quiet function's time on a busy machine
    // may be mostly a wait for the processor, which would keep it behind
    // every flood for frames.
    if (lane.waiting.empty()) {
        lane.finish = lane.start + std::min(cost, _costPerFrame);
        lane.lastTimeWorth = 0;
        return; // kept while it owes: the sweep after the frame lets it go
    }
    lane.finish = lane.start + std::max<uint64_t>(std::min(cost, _costPerFrame), worth);
    lane.start = lane.finish;
    lane.cameIdle = false;
    list(lane);
}

size_t FairQueue::runFrame()
{
    if (!hasWaiting())
        return 0;
    const bool timed = _timed;
    // A frame's time share counts as its whole budget.
    const double unitsPerNanosecond = double(_costPerFrame) / double(std::max<int64_t>(1, _timePerFrame.count()));
    const std::chrono::nanoseconds began = timed ? now() : std::chrono::nanoseconds(0);
    size_t spent = 0;
    size_t ran = 0;
    std::unique_lock<std::mutex> lock(_mutex);
    const uint64_t handedBefore = _handed;
    for (;;) {
        constexpr size_t kNone = SIZE_MAX;
        size_t firstAt = kNone;
        uint64_t lowestStart = UINT64_MAX;
        for (size_t i = 0; i < _due.size();) {
            const Listed& listed = _due[i];
            if (listed.frontHanded >= handedBefore) {
                // Handed while this frame ran: it waits for the next.
                listed.lane->listed = false;
                listed.lane->setAside = true;
                _setAside.push_back(listed.lane);
                _due[i] = _due.back();
                _due.pop_back();
                continue;
            }
            if (firstAt == kNone || dueBefore(listed, _due[firstAt]))
                firstAt = i;
            lowestStart = std::min(lowestStart, listed.start);
            ++i;
        }
        if (firstAt == kNone)
            break;
        Lane* lane = _due[firstAt].lane;
        Item& next = lane->waiting.front();
        if (ran != 0 && !lane->owed && next.cost > _costPerFrame - std::min(spent, _costPerFrame)) {
            lane->owed = true;
            break;
        }
        _due[firstAt] = _due.back();
        _due.pop_back();
        lane->listed = false;
        lane->owed = false;
        lane->running = true;
        _fairTime = std::max(_fairTime, lowestStart);
        spent = next.cost > SIZE_MAX - spent ? SIZE_MAX : spent + next.cost;
        std::function<void()> function = std::move(next.function);
        const size_t cost = next.cost;
        lane->waiting.pop_front();
        --_count;
        lock.unlock();

        // Its own time only: not a wait for the lock while a worker hands.
        const std::chrono::nanoseconds before = timed ? now() : std::chrono::nanoseconds(0);
        function();
        function = nullptr; // what it holds ends outside the lock too
        ++ran;
        const std::chrono::nanoseconds after = timed ? now() : std::chrono::nanoseconds(0);

        lock.lock();
        afterRun(*lane, cost, timed ? timeWorth(after - before, unitsPerNanosecond) : 0);
        if (timed && after - began >= _timePerFrame)
            break;
    }
    for (Lane* lane : _setAside) {
        lane->setAside = false;
        if (!lane->waiting.empty())
            list(*lane);
    }
    _setAside.clear();
    // A source with nothing waiting and no debt is as good as new; with
    // nothing waiting at all, every source is.
    if (_count == 0)
        _fairTime = 0;
    for (auto it = _lanes.begin(); it != _lanes.end();)
        it = it->second.waiting.empty() && (_count == 0 || it->second.finish <= _fairTime) ? _lanes.erase(it)
                                                                                           : std::next(it);
    _hasWaiting.store(_count != 0, std::memory_order_release);
    return ran;
}

} // namespace cocos2d
