/*
 * Drives timed work from one update() per frame: per-frame callbacks by priority, then timers
 * grouped by target, then script entries, then the handed functions. While _updating is set,
 * removal marks records or nulls timer slots, and new per-frame entries wait in _updatesToAdd, so
 * the running loops stay valid. collectGarbage() then frees what was marked and merges what
 * waited. The lookup maps hold live records, whereas the lists may still hold marked ones.
 */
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
    // A refused value leaves the timer with its former settings.
    if (!acceptFinite("Timer setupTimerWithInterval", {seconds, delay}))
        return;
    _elapsed = -1.0f;
    _interval = seconds;
    _delay = delay;
    // Without a positive delay the first firing waits for the interval like the later ones.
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
    // A negative _elapsed means the clock has not started: the first update sets it to 0 and drops
    // that frame's dt. With an interval of 1 and a dt of 0.5, the timer fires on the third update.
    if (_elapsed < 0.0f) {
        _elapsed = 0.0f;
        return;
    }
    _elapsed += dt;
    const float due = _useDelay ? _delay : _interval;
    // An interval of 1 gets the full margin of 1e-5; one of 1e-5 gets 5e-6. For an interval of 0
    // the margin is 0 and the test fails for a dt of 0 or more, so the timer fires on every such
    // update after the first.
    if (_elapsed + std::min(kTimeEpsilon, due * 0.5f) < due)
        return;
    const float elapsed = _elapsed;
    // The overshoot is dropped, not carried over: an interval of 0.1 with a dt of 0.25 fires once
    // and reports 0.25.
    _elapsed = 0.0f;
    _useDelay = false;
    ++_timesExecuted;
    // The repeat count excludes the first firing: with a _repeat of 2, the third firing makes 3 >
    // 2 and exhausts the timer.
    if (!_runForever && _timesExecuted > _repeat)
        _exhausted = true;
    trigger(elapsed);
    // Cancelling comes after the callback, which may already have unscheduled this timer; the
    // scheduler then finds nothing to remove. The reference held by Scheduler::update keeps the
    // object valid up to here.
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
    // Serves as the lookup key for cancel() and is not dereferenced here.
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
    // The pointer converts to the same void* under which the timer was filed, which is what the
    // lookup compares.
    void cancel() override { _scheduler->unscheduleTimer(this, _target); }
    SEL_SCHEDULE getSelector() const { return _selector; }

private:
    // Not retained: the target must be unscheduled before it is destroyed, because trigger() calls
    // through this pointer.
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
    // This marks the entry and leaves the deletion to collectGarbage(), so the timer isn't freed
    // inside its own update.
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
    // Holds for all timers of the target; single timers have no pause state.
    bool paused = false;
    bool markedForDeletion = false;
};

// Owns its timer and the script handler id, and gives both back when deleted. Deletion happens in
// collectGarbage() or the scheduler's destructor, not while the entry's timer runs.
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
// Incremented before use, so ids start at 1 and scheduleScriptFunc() can return 0 for a refused
// interval. Shared by all schedulers in the process.
unsigned int g_nextScriptEntryId = 0;
} // namespace

Scheduler::Scheduler() = default;

Scheduler::~Scheduler()
{
    // A per-frame entry is either in _updates or still waiting in _updatesToAdd, so the two loops
    // delete no entry twice.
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
    // A record leaves this map as soon as its last timer is removed, so a marked record still in
    // _timerTargets isn't found here.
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
    // No retain: the reference the timer was created with passes to this list, and removeTimerAt()
    // or the destructor releases it.
    element->timers.push_back(timer);
}

void Scheduler::schedule(const ccSchedulerFunc& callback, void* target, float interval, unsigned int repeat,
                         float delay, bool paused, const std::string& key)
{
    // A NaN interval would fire every frame.
    if (!target || key.empty() || !acceptFinite("Scheduler schedule", {interval, delay}))
        return;
    // Scheduling a key again changes the interval alone; the new callback, repeat count, delay and
    // pause flag are ignored. To replace those, unschedule the key first. Null slots are skipped
    // because dynamic_cast turns null into null.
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
    // As with keys, a selector already scheduled for the target just gets the new interval.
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

// Nulls the slot instead of erasing it, so indexes held by update() and by the bulk removals stay
// right. Outside an update it collects at once, which may delete `element`: a caller must not
// touch the record afterwards unless it has set _updating.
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
        // Unmapped at once, so that scheduling the target again in the same frame builds a fresh
        // record with its own pause state, while the old one waits for collection.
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
    // Not finding the timer is normal: a callback may have unscheduled it before its cancel()
    // comes here.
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
    // A target has one per-frame callback. The same priority swaps the callback and keeps its
    // place and pause state; another priority retires the entry and makes a new one that takes
    // `paused`.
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
    // Inserting now would shift _updates under the index loop in update(), which could run an
    // entry twice. A waiting entry gets its first call in the next frame.
    if (_updating) {
        _updatesToAdd.push_back(entry);
        return;
    }
    // Lower priorities run first, and upper_bound puts an entry after its equals: a new 0 among 0,
    // 0, 5 lands before the 5, so equal priorities run in the order they were added.
    auto pos = std::upper_bound(_updates.begin(), _updates.end(), priority,
                                [](int p, const UpdateEntry* e) { return p < e->priority; });
    _updates.insert(pos, entry);
}

void Scheduler::removeUpdateEntry(UpdateEntry* entry)
{
    // The mark stops further calls at once; the memory goes at the next collectGarbage(), even
    // when no update is running.
    entry->markedForDeletion = true;
    auto it = _updateByTarget.find(entry->target);
    // Guards a newer entry of the same target from losing its place in the map.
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
    // There is no check for duplicates: each call makes its own entry with its own id.
    _scriptEntries.push_back(entry);
    return entry->id;
}

void Scheduler::unscheduleScriptEntry(unsigned int scheduleScriptEntryID)
{
    // Ids are unique, so the search ends at the first match. The marked entry no longer runs, but
    // its timer and handler are held until the next collectGarbage().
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
        // Kept so that a call from inside a callback leaves the flag set and doesn't collect under
        // update()'s loops. The raised flag also keeps `element` alive while its slots are
        // cleared.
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
    // Timers and script entries have no priority, so they go whatever `minPriority` is; it filters
    // the per-frame entries alone.
    for (TimerTarget* element : _timerTargets)
        for (size_t i = 0; i < element->timers.size(); ++i)
            removeTimerAt(element, i);
    for (UpdateEntry* entry : _updates)
        if (entry->priority >= minPriority && !entry->markedForDeletion)
            removeUpdateEntry(entry);
    // Entries added earlier in the running frame are not in _updates yet and must be marked here
    // too.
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
    // When a target has both timers and a per-frame callback, the timers' record decides. An
    // unknown target counts as not paused.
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
    // Timers are paused whatever the priority; script entries have no target and keep running.
    // Targets paused before the call are returned as well, so handing the set to resumeTargets()
    // resumes them too.
    for (TimerTarget* element : _timerTargets)
        if (!element->markedForDeletion) {
            element->paused = true;
            paused.insert(element->target);
        }
    // The map also covers entries still waiting in _updatesToAdd and leaves out marked ones.
    for (auto& kv : _updateByTarget)
        if (kv.second->priority >= minPriority) {
            kv.second->paused = true;
            paused.insert(kv.first);
        }
    return paused;
}

void Scheduler::resumeTargets(const std::set<void*>& targets)
{
    // A target unscheduled since the pause isn't found and is passed over.
    for (void* target : targets)
        resumeTarget(target);
}

// --- cross-thread queue --------------------------------------------------------

void Scheduler::performFunctionInCocosThread(const std::function<void()>& function)
{
    // The temporary selects the rvalue overload; passing `function` itself would call this one
    // again without end.
    performFunctionInCocosThread(std::function<void()>(function));
}

void Scheduler::performFunctionInCocosThread(std::function<void()>&& function, size_t cost, const void* source)
{
    // The call's own share is added here, so callers give the cost of the value alone: a cost of 0
    // is queued as 1,024 and one of 500 as 1,524.
    _handed.push(std::move(function), handed_cost::ofHanded(cost), source);
}

void Scheduler::enrolHandingSource(const void* source)
{
    if (source != nullptr)
        _handed.enrol(source);
}

void Scheduler::removeFunctionsHandedBy(const void* source)
{
    if (source != nullptr)
        _handed.remove(source);
}

void Scheduler::removeAllFunctionsToBePerformedInCocosThread()
{
    _handed.clear();
}

size_t Scheduler::queuedFunctionCount()
{
    return _handed.size();
}

// --- the frame ------------------------------------------------------------------

void Scheduler::collectGarbage()
{
    // Per-frame updates: drop deleted entries, merge new ones in priority order.
    size_t kept = 0;
    // The write index can't pass the read position, so compacting in place is sound and keeps the
    // order: A, marked, C becomes A, C.
    for (UpdateEntry* entry : _updates) {
        if (entry->markedForDeletion)
            delete entry;
        else
            _updates[kept++] = entry;
    }
    _updates.resize(kept);
    // Merged after the marked entries are gone, by the same rule as a direct insertion: behind
    // entries of equal priority. One that was added and removed in the same frame is deleted
    // without having run.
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
            // The target may have a newer record by now; its map entry must survive the deletion
            // of the old one.
            if (it != _timerTargetByTarget.end() && it->second == element)
                _timerTargetByTarget.erase(it);
            delete element;
        } else {
            _timerTargets[kept++] = element;
        }
    }
    _timerTargets.resize(kept);

    // Deleting a script entry calls into the script engine, so the dead ones are set aside until
    // all lists are compacted.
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
    // The scaled time goes to per-frame callbacks, timers and script entries alike, so a scale of
    // 0.5 turns a dt of 0.02 into 0.01 for all three.
    if (_timeScale != 1.0f)
        dt *= _timeScale;
    _updating = true;

    for (size_t i = 0; i < _updates.size(); ++i) {
        UpdateEntry* entry = _updates[i];
        if (!entry->paused && !entry->markedForDeletion)
            entry->callback(dt);
    }

    // Indexed with the size read anew, because a callback may append targets or timers and make
    // the vectors reallocate. The records stay put on the heap until collectGarbage(). A timer
    // appended behind the current position is reached in this frame, but that first update just
    // starts its clock.
    for (size_t t = 0; t < _timerTargets.size(); ++t) {
        TimerTarget* element = _timerTargets[t];
        // Tested once per target: when a timer's callback pauses its own target, the target's
        // remaining timers still get this frame's update.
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
        // Needs no retain, unlike the timers above: the entry owns its timer and isn't deleted
        // while _updating is set.
        if (!entry->paused && !entry->markedForDeletion)
            entry->timer->update(dt);
    }

    // Lowered before collecting and before the handed functions run, so what those schedule goes
    // straight into the lists and what they unschedule by key or selector is collected at once.
    _updating = false;
    collectGarbage();
    _handed.runFrame();
}

} // namespace cocos2d
