#include "engine/base/Scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "engine/base/FiniteValue.h"
#include "engine/base/ScriptSupport.h"

namespace cocos2d {

namespace {
// Float time sums drift; a timer due within this margin fires now. An
// interval shorter than twice the margin has half its own as margin, so that
// time must still pass for it: a time scale of 0 holds it too.
constexpr float kTimeEpsilon = 1e-5f;
} // namespace

void Timer::setupTimerWithInterval(float seconds, unsigned int repeat, float delay)
{
    if (!acceptFinite("Timer setupTimerWithInterval", {seconds, delay}))
        return;
    _elapsed = -1.0f;
    _interval = seconds;
    _delay = delay;
    _useDelay = _delay > 0.0f;
    _repeat = repeat;
    _runForever = _repeat == Scheduler::kRepeatForever;
    _timesExecuted = 0;
    _exhausted = false;
}

void Timer::update(float dt)
{
    if (_exhausted)
        return;
    if (_elapsed < 0.0f) {
        _elapsed = 0.0f;
        return;
    }
    _elapsed += dt;
    const float due = _useDelay ? _delay : _interval;
    if (_elapsed + std::min(kTimeEpsilon, due * 0.5f) < due)
        return;
    const float elapsed = _elapsed;
    _elapsed = 0.0f;
    _useDelay = false;
    ++_timesExecuted;
    if (!_runForever && _timesExecuted > _repeat)
        _exhausted = true;
    trigger(elapsed);
    if (_exhausted)
        cancel();
}

// --- timer kinds ------------------------------------------------------------

class TimerTargetCallback : public Timer
{
public:
    TimerTargetCallback(Scheduler* scheduler, void* target, const ccSchedulerFunc& callback, const std::string& key)
        : _target(target), _callback(callback), _key(key)
    {
        _scheduler = scheduler;
    }
    void trigger(float dt) override
    {
        if (_callback)
            _callback(dt);
    }
    void cancel() override { _scheduler->unscheduleTimer(this, _target); }
    const std::string& getKey() const { return _key; }

private:
    void* _target;
    ccSchedulerFunc _callback;
    std::string _key;
};

class TimerTargetSelector : public Timer
{
public:
    TimerTargetSelector(Scheduler* scheduler, Ref* target, SEL_SCHEDULE selector)
        : _target(target), _selector(selector)
    {
        _scheduler = scheduler;
    }
    void trigger(float dt) override
    {
        if (_target && _selector)
            (_target->*_selector)(dt);
    }
    void cancel() override { _scheduler->unscheduleTimer(this, _target); }
    SEL_SCHEDULE getSelector() const { return _selector; }

private:
    Ref* _target;
    SEL_SCHEDULE _selector;
};

class TimerScriptHandler : public Timer
{
public:
    TimerScriptHandler(Scheduler* scheduler, unsigned int entryId, int handler)
        : _entryId(entryId), _handler(handler)
    {
        _scheduler = scheduler;
    }
    void trigger(float dt) override
    {
        script_schedule_data data(_handler, dt, nullptr);
        ScriptEngineManager::sendEventToScript(SCHEDULE_EVENT, &data);
    }
    void cancel() override { _scheduler->unscheduleScriptEntry(_entryId); }

private:
    unsigned int _entryId;
    int _handler;
};

// --- bookkeeping records ----------------------------------------------------

struct Scheduler::TimerTarget
{
    void* target = nullptr;
    std::vector<Timer*> timers; // retained; null slots are removed timers
    bool paused = false;
    bool markedForDeletion = false;
};

struct Scheduler::ScriptEntry
{
    unsigned int id = 0;
    int handler = 0;
    TimerScriptHandler* timer = nullptr;
    bool paused = false;
    bool markedForDeletion = false;

    ~ScriptEntry()
    {
        if (timer)
            timer->release();
        // The engine owns the handler id from the moment it was scheduled.
        if (handler != 0)
            if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
                engine->removeScriptHandler(handler);
    }
};

namespace {
unsigned int g_nextScriptEntryId = 0;
} // namespace

Scheduler::Scheduler() = default;

Scheduler::~Scheduler()
{
    for (UpdateEntry* e : _updates)
        delete e;
    for (UpdateEntry* e : _updatesToAdd)
        delete e;
    for (TimerTarget* t : _timerTargets) {
        for (Timer* timer : t->timers)
            if (timer)
                timer->release();
        delete t;
    }
    for (ScriptEntry* s : _scriptEntries)
        delete s;
}

// --- timers -----------------------------------------------------------------

Scheduler::TimerTarget* Scheduler::findTimerTarget(void* target) const
{
    auto it = _timerTargetByTarget.find(target);
    return it == _timerTargetByTarget.end() ? nullptr : it->second;
}

void Scheduler::scheduleTimer(Timer* timer, void* target, bool paused)
{
    TimerTarget* element = findTimerTarget(target);
    if (!element) {
        element = new TimerTarget();
        element->target = target;
        element->paused = paused;
        _timerTargets.push_back(element);
        _timerTargetByTarget[target] = element;
    }
    // A target keeps its pause state: `paused` only applies to a new target.
    element->markedForDeletion = false;
    element->timers.push_back(timer);
}

void Scheduler::schedule(const ccSchedulerFunc& callback, void* target, float interval, unsigned int repeat,
                         float delay, bool paused, const std::string& key)
{
    // A NaN interval would fire every frame.
    if (!target || key.empty() || !acceptFinite("Scheduler schedule", {interval, delay}))
        return;
    if (TimerTarget* element = findTimerTarget(target)) {
        for (Timer* timer : element->timers) {
            auto* keyed = dynamic_cast<TimerTargetCallback*>(timer);
            if (keyed && keyed->getKey() == key) {
                keyed->setInterval(interval);
                return;
            }
        }
    }
    auto* timer = new TimerTargetCallback(this, target, callback, key);
    timer->setupTimerWithInterval(interval, repeat, delay);
    scheduleTimer(timer, target, paused);
}

void Scheduler::schedule(const ccSchedulerFunc& callback, void* target, float interval, bool paused,
                         const std::string& key)
{
    schedule(callback, target, interval, kRepeatForever, 0.0f, paused, key);
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay,
                         bool paused)
{
    if (!target || !selector || !acceptFinite("Scheduler schedule", {interval, delay}))
        return;
    if (TimerTarget* element = findTimerTarget(target)) {
        for (Timer* timer : element->timers) {
            auto* sel = dynamic_cast<TimerTargetSelector*>(timer);
            if (sel && sel->getSelector() == selector) {
                sel->setInterval(interval);
                return;
            }
        }
    }
    auto* timer = new TimerTargetSelector(this, target, selector);
    timer->setupTimerWithInterval(interval, repeat, delay);
    scheduleTimer(timer, target, paused);
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused)
{
    schedule(selector, target, interval, kRepeatForever, 0.0f, paused);
}

void Scheduler::removeTimerAt(TimerTarget* element, size_t index)
{
    Timer* timer = element->timers[index];
    if (!timer)
        return;
    element->timers[index] = nullptr;
    timer->release();
    bool empty = std::all_of(element->timers.begin(), element->timers.end(), [](Timer* t) { return !t; });
    if (empty) {
        element->markedForDeletion = true;
        _timerTargetByTarget.erase(element->target);
    }
    if (!_updating)
        collectGarbage();
}

void Scheduler::unscheduleTimer(Timer* timer, void* target)
{
    TimerTarget* element = findTimerTarget(target);
    if (!element)
        return;
    auto it = std::find(element->timers.begin(), element->timers.end(), timer);
    if (it != element->timers.end())
        removeTimerAt(element, static_cast<size_t>(it - element->timers.begin()));
}

void Scheduler::unschedule(const std::string& key, void* target)
{
    TimerTarget* element = findTimerTarget(target);
    if (!element || key.empty())
        return;
    for (size_t i = 0; i < element->timers.size(); ++i) {
        auto* keyed = dynamic_cast<TimerTargetCallback*>(element->timers[i]);
        if (keyed && keyed->getKey() == key) {
            removeTimerAt(element, i);
            return;
        }
    }
}

void Scheduler::unschedule(SEL_SCHEDULE selector, Ref* target)
{
    TimerTarget* element = findTimerTarget(target);
    if (!element || !selector)
        return;
    for (size_t i = 0; i < element->timers.size(); ++i) {
        auto* sel = dynamic_cast<TimerTargetSelector*>(element->timers[i]);
        if (sel && sel->getSelector() == selector) {
            removeTimerAt(element, i);
            return;
        }
    }
}

bool Scheduler::isScheduled(const std::string& key, void* target) const
{
    TimerTarget* element = findTimerTarget(target);
    if (!element)
        return false;
    for (Timer* timer : element->timers) {
        auto* keyed = dynamic_cast<TimerTargetCallback*>(timer);
        if (keyed && keyed->getKey() == key)
            return true;
    }
    return false;
}

bool Scheduler::isScheduled(SEL_SCHEDULE selector, Ref* target) const
{
    TimerTarget* element = findTimerTarget(target);
    if (!element)
        return false;
    for (Timer* timer : element->timers) {
        auto* sel = dynamic_cast<TimerTargetSelector*>(timer);
        if (sel && sel->getSelector() == selector)
            return true;
    }
    return false;
}

// --- per-frame updates --------------------------------------------------------

void Scheduler::schedulePerFrame(const ccSchedulerFunc& callback, void* target, int priority, bool paused)
{
    auto found = _updateByTarget.find(target);
    if (found != _updateByTarget.end()) {
        if (found->second->priority == priority) {
            found->second->callback = callback;
            return;
        }
        unscheduleUpdate(target);
    }
    auto* entry = new UpdateEntry{callback, target, priority, paused, false};
    _updateByTarget[target] = entry;
    if (_updating) {
        _updatesToAdd.push_back(entry);
        return;
    }
    auto pos = std::upper_bound(_updates.begin(), _updates.end(), priority,
                                [](int p, const UpdateEntry* e) { return p < e->priority; });
    _updates.insert(pos, entry);
}

void Scheduler::removeUpdateEntry(UpdateEntry* entry)
{
    entry->markedForDeletion = true;
    auto it = _updateByTarget.find(entry->target);
    if (it != _updateByTarget.end() && it->second == entry)
        _updateByTarget.erase(it);
}

void Scheduler::unscheduleUpdate(void* target)
{
    auto found = _updateByTarget.find(target);
    if (found != _updateByTarget.end())
        removeUpdateEntry(found->second);
}

// --- script entries -----------------------------------------------------------

unsigned int Scheduler::scheduleScriptFunc(unsigned int handler, float interval, bool paused)
{
    if (!acceptFinite("Scheduler scheduleScriptFunc", {interval}))
        return 0;
    auto* entry = new ScriptEntry();
    entry->id = ++g_nextScriptEntryId;
    entry->handler = static_cast<int>(handler);
    entry->paused = paused;
    entry->timer = new TimerScriptHandler(this, entry->id, entry->handler);
    entry->timer->setupTimerWithInterval(interval, kRepeatForever, 0.0f);
    _scriptEntries.push_back(entry);
    return entry->id;
}

void Scheduler::unscheduleScriptEntry(unsigned int scheduleScriptEntryID)
{
    for (ScriptEntry* entry : _scriptEntries)
        if (entry->id == scheduleScriptEntryID) {
            entry->markedForDeletion = true;
            break;
        }
}

// --- bulk removal and pausing ---------------------------------------------------

void Scheduler::unscheduleAllForTarget(void* target)
{
    if (!target)
        return;
    if (TimerTarget* element = findTimerTarget(target)) {
        bool wasUpdating = _updating;
        _updating = true; // batch: collect once below
        for (size_t i = 0; i < element->timers.size(); ++i)
            removeTimerAt(element, i);
        _updating = wasUpdating;
        if (!_updating)
            collectGarbage();
    }
    unscheduleUpdate(target);
}

void Scheduler::unscheduleAll()
{
    unscheduleAllWithMinPriority(PRIORITY_NON_SYSTEM_MIN);
}

void Scheduler::unscheduleAllWithMinPriority(int minPriority)
{
    bool wasUpdating = _updating;
    _updating = true;
    for (TimerTarget* element : _timerTargets)
        for (size_t i = 0; i < element->timers.size(); ++i)
            removeTimerAt(element, i);
    for (UpdateEntry* entry : _updates)
        if (entry->priority >= minPriority && !entry->markedForDeletion)
            removeUpdateEntry(entry);
    for (UpdateEntry* entry : _updatesToAdd)
        if (entry->priority >= minPriority && !entry->markedForDeletion)
            removeUpdateEntry(entry);
    for (ScriptEntry* entry : _scriptEntries)
        entry->markedForDeletion = true;
    _updating = wasUpdating;
    if (!_updating)
        collectGarbage();
}

void Scheduler::pauseTarget(void* target)
{
    if (TimerTarget* element = findTimerTarget(target))
        element->paused = true;
    auto found = _updateByTarget.find(target);
    if (found != _updateByTarget.end())
        found->second->paused = true;
}

void Scheduler::resumeTarget(void* target)
{
    if (TimerTarget* element = findTimerTarget(target))
        element->paused = false;
    auto found = _updateByTarget.find(target);
    if (found != _updateByTarget.end())
        found->second->paused = false;
}

bool Scheduler::isTargetPaused(void* target)
{
    if (TimerTarget* element = findTimerTarget(target))
        return element->paused;
    auto found = _updateByTarget.find(target);
    return found != _updateByTarget.end() && found->second->paused;
}

std::set<void*> Scheduler::pauseAllTargets()
{
    return pauseAllTargetsWithMinPriority(PRIORITY_SYSTEM);
}

std::set<void*> Scheduler::pauseAllTargetsWithMinPriority(int minPriority)
{
    std::set<void*> paused;
    for (TimerTarget* element : _timerTargets)
        if (!element->markedForDeletion) {
            element->paused = true;
            paused.insert(element->target);
        }
    for (auto& kv : _updateByTarget)
        if (kv.second->priority >= minPriority) {
            kv.second->paused = true;
            paused.insert(kv.first);
        }
    return paused;
}

void Scheduler::resumeTargets(const std::set<void*>& targets)
{
    for (void* target : targets)
        resumeTarget(target);
}

// --- cross-thread queue --------------------------------------------------------

namespace {

// Turns of sources that waited come after those of sources that came with
// nothing waiting, among equal dues.
constexpr uint64_t kWaitedTurn = uint64_t(1) << 63;

// What a function counts in the fair queue: one costing more than an update
// takes counts as a whole update.
uint64_t fairCostOf(size_t cost)
{
    return std::min(cost, Scheduler::kQueuedCostPerUpdate);
}

// The heap's order: whether `a` runs after `b`.
struct RunsLater
{
    template <class Lane>
    bool operator()(const Lane* a, const Lane* b) const
    {
        return a->due != b->due ? a->due > b->due : a->turn > b->turn;
    }
};

} // namespace

void Scheduler::enterTurn(Lane& lane)
{
    // No credit for the time it had nothing waiting; a debt it keeps. Among
    // equals it goes before those that were waiting, after the others that
    // came since. It has waited through no update yet.
    lane.start = std::max(lane.finish, _fairClock);
    lane.due = lane.start + fairCostOf(lane.waiting.front().cost);
    lane.turn = _nextTurn++;
    lane.servedInShare = _shares;
    lane.inTurns = true;
    _turns.push_back(&lane);
    std::push_heap(_turns.begin(), _turns.end(), RunsLater());
    // Its start is settled on what the running update ran.
    if (_runningShare && !lane.cameWhileRunning) {
        lane.cameWhileRunning = true;
        _cameWhileRunning.push_back(&lane);
    }
}

void Scheduler::leaveTurns(Lane* lane)
{
    if (!lane->inTurns)
        return;
    lane->inTurns = false;
    _turns.erase(std::find(_turns.begin(), _turns.end(), lane));
    std::make_heap(_turns.begin(), _turns.end(), RunsLater());
}

void Scheduler::performFunctionInCocosThread(const std::function<void()>& function)
{
    performFunctionInCocosThread(std::function<void()>(function));
}

void Scheduler::performFunctionInCocosThread(std::function<void()>&& function, size_t cost, const void* source)
{
    const size_t total = handed_cost::ofHanded(cost);
    std::lock_guard<std::mutex> lock(_performMutex);
    Lane& lane = _lanes[source];
    lane.source = source;
    lane.waiting.push_back({std::move(function), total});
    if (!lane.inTurns)
        enterTurn(lane);
    ++_queuedCount;
    _hasFunctionsToPerform.store(true, std::memory_order_release);
}

void Scheduler::removeFunctionsHandedBy(const void* source)
{
    if (source == nullptr)
        return;
    // Let go outside the lock: what a function holds may hand or remove
    // functions as it goes.
    std::deque<QueuedFunction> removed;
    {
        std::lock_guard<std::mutex> lock(_performMutex);
        auto found = _lanes.find(source);
        if (found != _lanes.end()) {
            Lane& lane = found->second;
            removed.swap(lane.waiting);
            leaveTurns(&lane);
            _queuedCount -= removed.size();
            if (_runningShare) {
                // The running update's functions point at it: it goes when
                // that ends, and comes back as new if handed again.
                lane.finish = 0;
            } else {
                _lanes.erase(found);
            }
        }
        if (_runningShare) {
            _removedSinceShare.push_back(source);
            _removedAnySinceShare.store(true, std::memory_order_relaxed);
        }
        _hasFunctionsToPerform.store(_queuedCount != 0, std::memory_order_relaxed);
    }
}

void Scheduler::removeAllFunctionsToBePerformedInCocosThread()
{
    std::unordered_map<const void*, Lane> removed;
    std::vector<std::deque<QueuedFunction>> removedWhileRunning;
    {
        std::lock_guard<std::mutex> lock(_performMutex);
        if (_runningShare) {
            // The lanes stay until the running update ends (its functions
            // point at them); they come back as new.
            for (auto& entry : _lanes) {
                Lane& lane = entry.second;
                removedWhileRunning.emplace_back(std::move(lane.waiting));
                lane.waiting.clear();
                lane.inTurns = false;
                lane.finish = 0;
            }
            _allRemovedSinceShare = true;
            _removedAnySinceShare.store(true, std::memory_order_relaxed);
        } else {
            removed.swap(_lanes);
            _fairClock = 0;
        }
        _turns.clear();
        _queuedCount = 0;
        _hasFunctionsToPerform.store(false, std::memory_order_relaxed);
    }
}

size_t Scheduler::queuedFunctionCount()
{
    std::lock_guard<std::mutex> lock(_performMutex);
    return _queuedCount;
}

void Scheduler::takeShare(std::vector<TakenFunction>& share)
{
    size_t cost = 0;
    share.reserve(std::min({_queuedCount, kQueuedCallsPerUpdate, _shareLimit}));
    ++_shares;
    _guaranteedInShare = 0;
    // Up to two functions run whatever the budget and the time share say:
    // the one of the source due first (so a source of cheap functions
    // beside floods of costly ones runs its functions as they come), then,
    // unless that one spent the whole budget, one of the source that waited
    // longest through whole updates without a turn (its turn cut off by the
    // time share, or its function too big for what the budget had left), so
    // every source waiting runs within an update or two for each source
    // beside it, whatever the costs against the time its functions take.
    // Then the others overdue, longest waiting first, and the rest by turn,
    // while the budget lasts.
    std::vector<Lane*>& overdue = _overdue;
    overdue.clear();
    for (Lane* lane : _turns)
        if (lane->servedInShare + 1 < _shares)
            overdue.push_back(lane);
    std::sort(overdue.begin(), overdue.end(), [](const Lane* a, const Lane* b) {
        return a->servedInShare != b->servedInShare ? a->servedInShare < b->servedInShare : RunsLater()(b, a);
    });
    if (!_turns.empty() && share.size() < _shareLimit) {
        take(share, cost);
        ++_guaranteedInShare;
    }
    bool spent = false;
    bool outOfTurn = false;
    for (Lane* lane : overdue) {
        if (_turns.empty() || share.size() >= _shareLimit)
            break;
        if (!lane->inTurns || lane->servedInShare == _shares)
            continue; // emptied, or had its turn in this update
        const bool guaranteed = _guaranteedInShare == 1 && cost < kQueuedCostPerUpdate;
        if (!guaranteed && lane->waiting.front().cost > kQueuedCostPerUpdate - std::min(cost, kQueuedCostPerUpdate)) {
            spent = true;
            break;
        }
        // Out of its turn: put it first, take, and mend the heap below.
        std::swap(*std::find(_turns.begin(), _turns.end(), lane), _turns.front());
        take(share, cost);
        outOfTurn = true;
        if (guaranteed)
            ++_guaranteedInShare;
    }
    if (outOfTurn)
        std::make_heap(_turns.begin(), _turns.end(), RunsLater());
    while (!spent && !_turns.empty() && share.size() < _shareLimit) {
        // A spent budget ends the share.
        if (_turns.front()->waiting.front().cost > kQueuedCostPerUpdate - std::min(cost, kQueuedCostPerUpdate))
            break;
        take(share, cost);
    }
    _queuedCount -= share.size();
}

void Scheduler::take(std::vector<TakenFunction>& share, size_t& cost)
{
    // The front of _turns: the heap's first, or a lane put there out of turn.
    Lane* lane = _turns.front();
    QueuedFunction& next = lane->waiting.front();
    const uint64_t fairCost = fairCostOf(next.cost);
    cost += fairCost;
    share.push_back({std::move(next.function), lane, lane->start, lane->turn, lane->servedInShare, next.cost});
    lane->waiting.pop_front();
    lane->finish = lane->start + fairCost;
    lane->servedInShare = _shares;
    std::pop_heap(_turns.begin(), _turns.end(), RunsLater());
    if (lane->waiting.empty()) {
        lane->inTurns = false;
        _turns.pop_back();
    } else {
        lane->start = lane->finish;
        lane->due = lane->start + fairCostOf(lane->waiting.front().cost);
        lane->turn = kWaitedTurn | _nextTurn++;
        std::push_heap(_turns.begin(), _turns.end(), RunsLater());
    }
}

void Scheduler::settleShare(std::vector<TakenFunction>& share, size_t ran)
{
    // Back to the front of each source, in order, with the places they had:
    // as if they had not been taken.
    bool reorder = false;
    for (size_t i = share.size(); i-- > ran;) {
        TakenFunction& taken = share[i];
        Lane* lane = taken.lane;
        if (_allRemovedSinceShare
            || std::find(_removedSinceShare.begin(), _removedSinceShare.end(), lane->source)
                   != _removedSinceShare.end())
            continue;
        lane->waiting.push_front({std::move(taken.function), taken.cost});
        lane->start = taken.start;
        lane->finish = taken.start;
        lane->due = taken.start + fairCostOf(taken.cost);
        lane->turn = taken.turn;
        lane->servedInShare = taken.servedInShare;
        lane->cameWhileRunning = false; // its place is the one it had
        ++_queuedCount;
        reorder = true;
        if (!lane->inTurns) {
            lane->inTurns = true;
            _turns.push_back(lane);
        }
    }
    // The clock: the lowest start of the sources still waiting, so that
    // one that comes with nothing waiting starts level with the lowest.
    uint64_t lowest = UINT64_MAX;
    for (const Lane* lane : _turns)
        if (!lane->cameWhileRunning)
            lowest = std::min(lowest, lane->start);
    if (lowest != UINT64_MAX)
        _fairClock = std::max(_fairClock, lowest);
    // One that came with nothing waiting while the update ran starts no
    // lower than the clock.
    for (Lane* lane : _cameWhileRunning) {
        if (!lane->cameWhileRunning || lane->waiting.empty())
            continue; // given back its place, or removed
        lane->cameWhileRunning = false;
        lane->start = std::max(lane->finish, _fairClock);
        lane->due = lane->start + fairCostOf(lane->waiting.front().cost);
        reorder = true;
    }
    _cameWhileRunning.clear();
    if (reorder)
        std::make_heap(_turns.begin(), _turns.end(), RunsLater());
    // An empty source that has had no more than its share is as good as
    // new; with nothing waiting, every source is.
    if (_turns.empty())
        _fairClock = 0;
    for (auto it = _lanes.begin(); it != _lanes.end();)
        it = it->second.waiting.empty() && (_turns.empty() || it->second.finish <= _fairClock) ? _lanes.erase(it)
                                                                                               : std::next(it);
    _hasFunctionsToPerform.store(_queuedCount != 0, std::memory_order_relaxed);
}

bool Scheduler::removedWhileRunning(const void* source)
{
    if (!_removedAnySinceShare.load(std::memory_order_relaxed))
        return false;
    std::lock_guard<std::mutex> lock(_performMutex);
    return _allRemovedSinceShare
           || std::find(_removedSinceShare.begin(), _removedSinceShare.end(), source) != _removedSinceShare.end();
}

std::chrono::nanoseconds Scheduler::readQueuedClock() const
{
    if (_queuedClock)
        return _queuedClock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void Scheduler::runQueuedFunctions()
{
    if (!_hasFunctionsToPerform.load(std::memory_order_acquire))
        return;
    // Taken out under the lock and run outside it: a function may queue
    // another, which waits for a later update.
    std::vector<TakenFunction> share;
    {
        std::lock_guard<std::mutex> lock(_performMutex);
        takeShare(share);
        _runningShare = true;
        _removedSinceShare.clear();
        _allRemovedSinceShare = false;
        _removedAnySinceShare.store(false, std::memory_order_relaxed);
        _hasFunctionsToPerform.store(_queuedCount != 0, std::memory_order_relaxed);
    }
    // The clock is read after the first call, then as often as the pace
    // since the last look says a quarter of the time left would pass, the
    // stride at most doubling from one look to the next and at most 64
    // calls: cheap calls read it seldom, slow ones after each, and calls
    // that turn slow after cheap ones are caught within a few looks. Not at
    // all when the time is not measured: the budget alone counts.
    const bool timed = _queuedTimeMeasured;
    const std::chrono::nanoseconds start = timed ? readQueuedClock() : std::chrono::nanoseconds(0);
    std::chrono::nanoseconds lastLook = start;
    size_t stride = 1;
    size_t nextLook = timed ? std::max<size_t>(1, _guaranteedInShare) : SIZE_MAX;
    size_t ran = 0;
    for (; ran < share.size(); ++ran) {
        TakenFunction& taken = share[ran];
        if (!removedWhileRunning(taken.lane->source))
            taken.function();
        if (ran + 1 != nextLook || ran + 1 == share.size())
            continue;
        const std::chrono::nanoseconds now = readQueuedClock();
        const std::chrono::nanoseconds spent = now - start;
        if (spent >= _queuedTimePerUpdate) {
            ++ran;
            break;
        }
        const std::chrono::nanoseconds pace = (now - lastLook) / int64_t(stride);
        const int64_t fits = pace.count() > 0 ? (_queuedTimePerUpdate - spent) / (4 * pace) : 64;
        stride = size_t(std::clamp<int64_t>(std::min<int64_t>(fits, int64_t(2 * stride)), 1, 64));
        lastLook = now;
        nextLook = ran + 1 + stride;
    }
    {
        std::lock_guard<std::mutex> lock(_performMutex);
        const size_t given = share.size() - ran;
        settleShare(share, ran);
        if (given != 0)
            _shareLimit = std::max<size_t>(64, 2 * ran);
        else if (share.size() >= _shareLimit)
            _shareLimit = _shareLimit > SIZE_MAX / 2 ? SIZE_MAX : 2 * _shareLimit;
        else
            _shareLimit = SIZE_MAX;
        _runningShare = false;
        _removedSinceShare.clear();
        _allRemovedSinceShare = false;
        _removedAnySinceShare.store(false, std::memory_order_relaxed);
    }
}

// --- the frame ------------------------------------------------------------------

void Scheduler::collectGarbage()
{
    // Per-frame updates: drop deleted entries, merge new ones in priority order.
    size_t kept = 0;
    for (UpdateEntry* entry : _updates) {
        if (entry->markedForDeletion)
            delete entry;
        else
            _updates[kept++] = entry;
    }
    _updates.resize(kept);
    for (UpdateEntry* entry : _updatesToAdd) {
        if (entry->markedForDeletion) {
            delete entry;
            continue;
        }
        auto pos = std::upper_bound(_updates.begin(), _updates.end(), entry->priority,
                                    [](int p, const UpdateEntry* e) { return p < e->priority; });
        _updates.insert(pos, entry);
    }
    _updatesToAdd.clear();

    kept = 0;
    for (TimerTarget* element : _timerTargets) {
        element->timers.erase(std::remove(element->timers.begin(), element->timers.end(), nullptr),
                              element->timers.end());
        if (element->markedForDeletion && element->timers.empty()) {
            auto it = _timerTargetByTarget.find(element->target);
            if (it != _timerTargetByTarget.end() && it->second == element)
                _timerTargetByTarget.erase(it);
            delete element;
        } else {
            _timerTargets[kept++] = element;
        }
    }
    _timerTargets.resize(kept);

    std::vector<ScriptEntry*> dead;
    kept = 0;
    for (ScriptEntry* entry : _scriptEntries) {
        if (entry->markedForDeletion)
            dead.push_back(entry);
        else
            _scriptEntries[kept++] = entry;
    }
    _scriptEntries.resize(kept);
    for (ScriptEntry* entry : dead)
        delete entry;
}

void Scheduler::setTimeScale(float timeScale)
{
    setSpeedValue("Scheduler setTimeScale", _timeScale, timeScale);
}

void Scheduler::update(float dt)
{
    if (_timeScale != 1.0f)
        dt *= _timeScale;
    _updating = true;

    for (size_t i = 0; i < _updates.size(); ++i) {
        UpdateEntry* entry = _updates[i];
        if (!entry->paused && !entry->markedForDeletion)
            entry->callback(dt);
    }

    for (size_t t = 0; t < _timerTargets.size(); ++t) {
        TimerTarget* element = _timerTargets[t];
        if (element->paused || element->markedForDeletion)
            continue;
        for (size_t i = 0; i < element->timers.size(); ++i) {
            Timer* timer = element->timers[i];
            if (!timer)
                continue;
            timer->retain(); // its callback may unschedule it
            timer->update(dt);
            timer->release();
        }
    }

    for (size_t i = 0; i < _scriptEntries.size(); ++i) {
        ScriptEntry* entry = _scriptEntries[i];
        if (!entry->paused && !entry->markedForDeletion)
            entry->timer->update(dt);
    }

    _updating = false;
    collectGarbage();
    runQueuedFunctions();
}

} // namespace cocos2d
