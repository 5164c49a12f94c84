#pragma once

#include <atomic>
#include <climits>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/FiniteValue.h"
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
    // the oldest of the functions queued by performFunctionInCocosThread.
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

    // Queued functions run in the order they came, at most this much of
    // their cost an update: each costs kQueuedCallCost for its call, plus
    // what it hands Lua (HandedCost.h: a byte of text 1, a byte that becomes
    // a table slot 8). So a frame takes thousands of small messages but no
    // more than 8 MiB of large values, and a flood from other threads
    // spreads over frames instead of holding one. One costing more runs
    // alone, first in its update. Every worker's functions share it.
    static constexpr size_t kQueuedCostPerUpdate = 8u << 20;
    // What a call into a script's handler costs next to the values it hands:
    // an update's 8,192 calls take about 2 ms (bench/websocket_lua), more
    // than 8 MiB of text and less than 8 MiB of byte-table slots
    // (bench/handed_values).
    static constexpr size_t kQueuedCallCost = 1024;
    static constexpr size_t kQueuedCallsPerUpdate = kQueuedCostPerUpdate / kQueuedCallCost;

    // Any thread: `function` runs on the main thread during the next update,
    // or a later one while the functions before it fill an update's budget.
    void performFunctionInCocosThread(const std::function<void()>& function);
    // The same, taking the function over: nothing of it stays with the caller.
    // `cost`: what it hands Lua, on top of its call. `source`: who handed it,
    // for removeFunctionsHandedBy.
    void performFunctionInCocosThread(std::function<void()>&& function, size_t cost = 0,
                                      const void* source = nullptr);
    // Any thread: the functions `source` handed that have not run leave the
    // queue at once (a closed or let-go source); the others keep their order.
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

    std::mutex _performMutex;
    struct QueuedFunction
    {
        std::function<void()> function;
        size_t cost; // its call's and its value's
        const void* source;
    };
    std::deque<QueuedFunction> _functionsToPerform;
    // Set with the queue: a frame with nothing queued takes no lock, so
    // worker threads posting results never wait on an idle main loop.
    std::atomic<bool> _hasFunctionsToPerform{false};
};

} // namespace cocos2d
