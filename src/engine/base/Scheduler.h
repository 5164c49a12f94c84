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

#include "engine/base/FairQueue.h"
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
    // handed them, the sources sharing the updates fairly (FairQueue.h): the
    // next function run is the front of the source that has had the least,
    // each function counting the larger of its cost and the time it took
    // (the whole time share counting as the whole budget, one function at
    // most a whole update), so a slow handler's source pays for its time. A
    // source that had nothing waiting stands level with the one run last (no
    // credit for its quiet time, a debt it keeps) and goes first among
    // equals; then the cheaper function, then the source enrolled or first
    // seen earlier. Functions handed without a source are one source.
    // An update takes at most this much of their cost: each costs
    // kQueuedCallCost for its call, plus what it hands Lua (HandedCost.h: a
    // byte of text 1, a byte that becomes a table slot 8). So an update takes
    // up to 8,192 functions handing nothing, 8,184 messages of 1 byte, but no
    // more than 8 MiB of large values. The first always runs; one due first
    // that the budget has no room for runs in the next update, even over the
    // budget. Every worker's functions share it.
    static constexpr size_t kQueuedCostPerUpdate = 8u << 20;
    static constexpr size_t kQueuedCallCost = handed_cost::kCall;
    static constexpr size_t kQueuedCallsPerUpdate = kQueuedCostPerUpdate / kQueuedCallCost;
    // And at most about this much of their time: the clock is read after
    // each function, and once this much has passed (always after the first)
    // the rest waits for the next update. Half a frame at 60 frames a
    // second, so that handlers of tens of microseconds keep the frames
    // playable.
    static constexpr std::chrono::nanoseconds kQueuedTimePerUpdate = std::chrono::milliseconds(8);
    void setQueuedTimePerUpdate(std::chrono::nanoseconds time) { _handed.setTimePerFrame(time); }
    std::chrono::nanoseconds getQueuedTimePerUpdate() const { return _handed.timePerFrame(); }
    // Without it (virtual time) an update's share is the cost budget alone,
    // a function counts its cost alone and no clock is read: the same
    // functions run in the same updates whatever the machine's speed.
    void setQueuedTimeMeasured(bool measured) { _handed.setTimed(measured); }
    bool isQueuedTimeMeasured() const { return _handed.isTimed(); }
    // The clock the time share reads (the steady clock when empty).
    using QueuedClock = FairQueue::Clock;
    void setQueuedClock(QueuedClock clock) { _handed.setClock(std::move(clock)); }

    // Any thread: `function` runs on the main thread during the next update,
    // or a later one while the functions before it fill an update's share;
    // one handed while an update runs its share waits for the next.
    void performFunctionInCocosThread(const std::function<void()>& function);
    // The same, taking the function over: nothing of it stays with the caller.
    // `cost`: what it hands Lua, on top of its call. `source`: who handed it,
    // for its turn and for removeFunctionsHandedBy.
    void performFunctionInCocosThread(std::function<void()>&& function, size_t cost = 0,
                                      const void* source = nullptr);
    // Main thread, as the source is made: among sources standing level it
    // goes after those enrolled before it, so a game that makes its sockets
    // in the same order has its functions run in the same updates on every
    // run, whatever order their threads first handed them in. A source not
    // enrolled takes its place when it first hands one.
    void enrolHandingSource(const void* source);
    // Any thread: the functions `source` handed that have not run leave the
    // queue at once (a closed or let-go source), also while an update runs
    // its share; the others keep their order. It is no longer enrolled.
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

    float _timeScale = 1.0f;
    bool _updating = false;

    std::vector<UpdateEntry*> _updates; // sorted by priority, stable
    std::vector<UpdateEntry*> _updatesToAdd;
    std::unordered_map<void*, UpdateEntry*> _updateByTarget;

    std::vector<TimerTarget*> _timerTargets; // order of first scheduling
    std::unordered_map<void*, TimerTarget*> _timerTargetByTarget;

    std::vector<ScriptEntry*> _scriptEntries;

    // What other threads hand the main thread.
    FairQueue _handed{kQueuedCostPerUpdate, kQueuedTimePerUpdate};
};

} // namespace cocos2d
