#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/FiniteValue.h"
#include "engine/base/HandedCost.h"
#include "engine/base/Ref.h"

namespace cocos2d {

class Scheduler;

typedef std::function<void(float)> ccSchedulerFunc;

// Repeats `interval`-spaced calls; `repeat` extra calls after the first one
// (kRepeatForever for endless), after an optional first `delay`.
class Timer : public Ref
{
public:
    Timer() = default;

    void setupTimerWithInterval(float seconds, unsigned int repeat, float delay);
    // Advances by `dt`; fires at most once per call.
    void update(float dt);
    virtual void trigger(float dt) = 0;
    virtual void cancel() = 0;

    float getInterval() const { return _interval; }
    void setInterval(float interval) { setFinite("Timer setInterval", _interval, interval); }
    bool isExhausted() const { return _exhausted; }

protected:
    Scheduler* _scheduler = nullptr;
    float _elapsed = -1.0f; // -1: the clock starts at the next update
    bool _runForever = false;
    bool _useDelay = false;
    bool _exhausted = false;
    unsigned int _timesExecuted = 0;
    unsigned int _repeat = 0;
    float _delay = 0.0f;
    float _interval = 0.0f;
};

// Frame callbacks and timers, per target, with pause, time scale and a queue
// of functions that other threads hand to the main thread.
class Scheduler : public Ref
{
public:
    static const int PRIORITY_SYSTEM = INT_MIN;
    static const int PRIORITY_NON_SYSTEM_MIN = PRIORITY_SYSTEM + 1;
    static const unsigned int kRepeatForever = UINT_MAX - 1;

    Scheduler();
    ~Scheduler() override;

    float getTimeScale() const { return _timeScale; }
    // Any finite scale of 0 or more; 0 holds the game's time (timers and
    // actions wait, every-frame functions and updates get a delta of 0). One
    // below 0 or no finite number is refused with a log line.
    void setTimeScale(float timeScale);

    // One frame: per-frame updates by priority, timers, script entries, then
    // a share of the functions queued by performFunctionInCocosThread.
    void update(float dt);

    // Timer keyed by (target, key). Scheduling an existing key changes its interval.
    void schedule(const ccSchedulerFunc& callback, void* target, float interval, unsigned int repeat, float delay,
                  bool paused, const std::string& key);
    void schedule(const ccSchedulerFunc& callback, void* target, float interval, bool paused, const std::string& key);
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay, bool paused);
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused);

    // Per-frame update of `target->update(dt)`; lower priorities run first.
    template <class T>
    void scheduleUpdate(T* target, int priority, bool paused)
    {
        schedulePerFrame([target](float dt) { target->update(dt); }, target, priority, paused);
    }
    void schedulePerFrame(const ccSchedulerFunc& callback, void* target, int priority, bool paused);

    // Script entries: the handler id gets SCHEDULE_EVENT calls; returns the entry id.
    unsigned int scheduleScriptFunc(unsigned int handler, float interval, bool paused);
    void unscheduleScriptEntry(unsigned int scheduleScriptEntryID);

    void unschedule(const std::string& key, void* target);
    void unschedule(SEL_SCHEDULE selector, Ref* target);
    void unscheduleUpdate(void* target);
    void unscheduleAllForTarget(void* target);
    // Everything except system-priority updates (the action manager).
    void unscheduleAll();
    void unscheduleAllWithMinPriority(int minPriority);

    bool isScheduled(const std::string& key, void* target) const;
    bool isScheduled(SEL_SCHEDULE selector, Ref* target) const;
    // Whether `target` has a per-frame update (scheduleUpdate).
    bool isUpdateScheduled(void* target) const { return _updateByTarget.count(target) != 0; }

    void pauseTarget(void* target);
    void resumeTarget(void* target);
    bool isTargetPaused(void* target);
    std::set<void*> pauseAllTargets();
    std::set<void*> pauseAllTargetsWithMinPriority(int minPriority);
    void resumeTargets(const std::set<void*>& targets);

    // Queued functions run on the main thread, each source's in the order it
    // handed them, the sources sharing the updates fairly by cost (a fair
    // queue): the next function run is the one of the source that, with it,
    // will have had the least, so sources of equal costs take turns one
    // function each and over time each source gets as much as the others.
    // A function counts the larger of its cost and the time it took, the
    // whole time share counting as the whole budget, so a slow handler's
    // source pays for its time. A source that had nothing waiting starts
    // level with the others (no credit for its quiet time, a debt it keeps)
    // and goes first among equals. Functions an update took and did not run
    // go back with the places they had, so the turns go on where they
    // stopped; the one the budget had no room for runs first in the next.
    // Functions handed without a source are one source.
    // An update takes at most this much of their cost: each costs
    // kQueuedCallCost for its call, plus what it hands Lua (HandedCost.h: a
    // byte of text 1, a byte that becomes a table slot 8). So an update takes
    // up to 8,192 functions handing nothing, 8,184 messages of 1 byte, but no
    // more than 8 MiB of large values. One costing more runs alone, first in
    // its update. Every worker's functions share it.
    static constexpr size_t kQueuedCostPerUpdate = 8u << 20;
    static constexpr size_t kQueuedCallCost = handed_cost::kCall;
    static constexpr size_t kQueuedCallsPerUpdate = kQueuedCostPerUpdate / kQueuedCallCost;
    // And at most about this much of their time: once it has passed (always
    // after the first), the rest waits for the next update, the sources'
    // turns going on where they stopped. Half a frame at 60 frames a second,
    // so that handlers of tens of microseconds keep the frames playable.
    static constexpr std::chrono::nanoseconds kQueuedTimePerUpdate = std::chrono::milliseconds(8);
    void setQueuedTimePerUpdate(std::chrono::nanoseconds time) { _queuedTimePerUpdate = time; }
    std::chrono::nanoseconds getQueuedTimePerUpdate() const { return _queuedTimePerUpdate; }
    // Without it (virtual time) an update's share is the cost budget alone
    // and no clock is read: the same functions run in the same updates
    // whatever the machine's speed.
    void setQueuedTimeMeasured(bool measured) { _queuedTimeMeasured = measured; }
    bool isQueuedTimeMeasured() const { return _queuedTimeMeasured; }
    // The clock the time share reads (the steady clock when empty).
    using QueuedClock = std::function<std::chrono::nanoseconds()>;
    void setQueuedClock(QueuedClock clock) { _queuedClock = std::move(clock); }

    // Any thread: `function` runs on the main thread during the next update,
    // or a later one while the functions before it fill an update's share.
    void performFunctionInCocosThread(const std::function<void()>& function);
    // The same, taking the function over: nothing of it stays with the caller.
    // `cost`: what it hands Lua, on top of its call. `source`: who handed it,
    // for its turn and for removeFunctionsHandedBy.
    void performFunctionInCocosThread(std::function<void()>&& function, size_t cost = 0,
                                      const void* source = nullptr);
    // Any thread: the functions `source` handed that have not run leave the
    // queue at once (a closed or let-go source), those an update has taken
    // and not yet run included; the others keep their order.
    void removeFunctionsHandedBy(const void* source);
    void removeAllFunctionsToBePerformedInCocosThread();
    // Any thread: how many handed functions wait for an update.
    size_t queuedFunctionCount();

private:
    struct UpdateEntry
    {
        ccSchedulerFunc callback;
        void* target;
        int priority;
        bool paused;
        bool markedForDeletion;
    };
    struct TimerTarget;
    struct ScriptEntry;

    friend class TimerTargetCallback;
    friend class TimerTargetSelector;
    void scheduleTimer(Timer* timer, void* target, bool paused);
    // Removes this very timer: a finished timer whose callback scheduled a
    // new one under the same key must not take the new one with it.
    void unscheduleTimer(Timer* timer, void* target);
    TimerTarget* findTimerTarget(void* target) const;
    void removeTimerAt(TimerTarget* element, size_t index);
    void removeUpdateEntry(UpdateEntry* entry);
    void collectGarbage();
    void runQueuedFunctions();

    float _timeScale = 1.0f;
    bool _updating = false;

    std::vector<UpdateEntry*> _updates; // sorted by priority, stable
    std::vector<UpdateEntry*> _updatesToAdd;
    std::unordered_map<void*, UpdateEntry*> _updateByTarget;

    std::vector<TimerTarget*> _timerTargets; // order of first scheduling
    std::unordered_map<void*, TimerTarget*> _timerTargetByTarget;

    std::vector<ScriptEntry*> _scriptEntries;

    struct QueuedFunction
    {
        std::function<void()> function;
        size_t cost; // its call's and its value's
    };
    // One source's functions waiting, in the order handed, and its place in
    // the fair queue. It is in _turns while it holds functions; empty, it
    // stays while it had more than its share (so that emptying and handing
    // again wins it nothing).
    struct Lane
    {
        const void* source = nullptr;
        std::deque<QueuedFunction> waiting;
        uint64_t start = 0;  // its first waiting function's start tag
        uint64_t due = 0;    // and finish tag: the lowest runs next
        uint64_t finish = 0; // where its last function taken finished
        uint64_t turn = 0;   // among equal dues the lower goes first
        // The last update that took one of its functions, or the one
        // before it came with nothing waiting.
        uint64_t servedInShare = 0;
        bool inTurns = false;
        bool cameWhileRunning = false; // listed in _cameWhileRunning
    };
    // A function an update took: where its source stood in the queue then.
    struct TakenFunction
    {
        std::function<void()> function;
        Lane* lane;
        uint64_t start;
        uint64_t turn;
        uint64_t servedInShare;
        size_t cost;
    };
    // Under _performMutex: the update's share, taken by the fair queue.
    void takeShare(std::vector<TakenFunction>& share);
    void take(std::vector<TakenFunction>& share, size_t& cost);
    // Under _performMutex: the clock settled on what ran; what the update
    // took and did not run goes back to the front of its sources, with the
    // places it had.
    void settleShare(std::vector<TakenFunction>& share, size_t ran);
    // Main thread: whether `source` was removed since the update took its share.
    bool removedWhileRunning(const void* source);
    std::chrono::nanoseconds readQueuedClock() const;
    void enterTurn(Lane& lane);
    void leaveTurns(Lane* lane);

    std::chrono::nanoseconds _queuedTimePerUpdate = kQueuedTimePerUpdate;
    bool _queuedTimeMeasured = true;
    QueuedClock _queuedClock;

    std::mutex _performMutex;
    std::unordered_map<const void*, Lane> _lanes;
    // Sources with functions waiting: a heap, the lowest (due, turn) first.
    std::vector<Lane*> _turns;
    // Turns: those that came with nothing waiting below those that waited,
    // each in the order they came.
    uint64_t _nextTurn = 0;
    uint64_t _shares = 0; // updates that took a share
    std::vector<Lane*> _overdue;
    // How many functions at the front of the update's share run whatever
    // the time share says (main thread, set as the share is taken).
    size_t _guaranteedInShare = 0;
    // The fair queue's clock: the lowest start of the sources waiting, as
    // the last update left them; it never goes back while any wait.
    uint64_t _fairClock = 0;
    size_t _queuedCount = 0;
    // While an update runs its share: the sources removed since it was
    // taken (all of them when every function was removed), and those that
    // came with nothing waiting.
    bool _runningShare = false;
    std::vector<const void*> _removedSinceShare;
    bool _allRemovedSinceShare = false;
    std::atomic<bool> _removedAnySinceShare{false};
    std::vector<Lane*> _cameWhileRunning;
    // After an update whose time ran out: about twice what it ran is taken
    // next, so that slow functions are not taken and given back in bulk
    // each update; it doubles while the updates keep up.
    size_t _shareLimit = SIZE_MAX;
    // Set with the queue: a frame with nothing queued takes no lock, so
    // worker threads posting results never wait on an idle main loop.
    std::atomic<bool> _hasFunctionsToPerform{false};
};

} // namespace cocos2d
