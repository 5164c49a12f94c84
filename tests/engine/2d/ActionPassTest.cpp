// When the calls of nested actions run: random trees of calls, zero-length
// delays, timed delays and endless delays under sequences, spawns, repeats,
// eases, targeted actions, RepeatForever (around the tree and inside it) and
// Speed are stepped frame by frame by an action manager, in frames of one
// length or of varied ones, and the frame of every call is checked against a
// small model of the tree. The model: a call runs once each time its part of
// the tree is entered (each pass of a repeat), on the first frame whose time
// reaches that point; what lasts no time takes none; an endless part runs on
// its own seconds and what follows it never runs. A stopping call stops the
// whole action (by each of the action manager's ways): nothing after it runs,
// in its frame or later.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "support/LogCapture.h"

using namespace cocos2d;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kFrame = 0.05f;
constexpr int kMaxFrames = 160;
// Model times this close to a point where something starts are left out:
// floats may put such a point on either side of a frame.
constexpr double kMargin = 2e-3;

enum class Kind { Call, Stop, Restart, Delay, Sequence, Spawn, Repeat, Ease, Targeted, Forever };
enum class Curve { SineIn, SineOut, SineInOut, SquareIn, RootOut };

struct Tree
{
    Kind kind = Kind::Call;
    int id = 0;            // of a call or a stop
    double seconds = 0;    // of a delay; +inf never ends
    unsigned times = 0;    // of a repeat
    Curve curve = Curve::SineIn;
    std::vector<std::unique_ptr<Tree>> kids;
};

double curveAt(Curve curve, double t)
{
    const double half = M_PI / 2;
    switch (curve) {
    case Curve::SineIn: return 1 - std::cos(t * half);
    case Curve::SineOut: return std::sin(t * half);
    case Curve::SineInOut: return t < 0.5 ? (1 - std::cos(2 * t * half)) / 2 : 1 - (1 - std::cos((2 - 2 * t) * half)) / 2;
    case Curve::SquareIn: return t * t;
    case Curve::RootOut: return std::sqrt(t);
    }
    return t;
}

double duration(const Tree& tree)
{
    switch (tree.kind) {
    case Kind::Call:
    case Kind::Stop:
    case Kind::Restart: return 0;
    case Kind::Delay: return tree.seconds;
    case Kind::Forever: return kInf;
    case Kind::Sequence: {
        double sum = 0;
        for (const auto& kid : tree.kids)
            sum += duration(*kid);
        return sum;
    }
    case Kind::Spawn: {
        double longest = 0;
        for (const auto& kid : tree.kids)
            longest = std::max(longest, duration(*kid));
        return longest;
    }
    case Kind::Repeat: return tree.times == 0 ? 0 : duration(*tree.kids[0]) * tree.times;
    case Kind::Ease:
    case Kind::Targeted: return duration(*tree.kids[0]);
    }
    return 0;
}

std::string describe(const Tree& tree)
{
    auto list = [&tree](const char* name) {
        std::string text = name;
        text += "(";
        for (size_t i = 0; i < tree.kids.size(); ++i)
            text += (i ? ", " : "") + describe(*tree.kids[i]);
        return text;
    };
    static const char* curves[] = {"EaseSineIn", "EaseSineOut", "EaseSineInOut", "EaseIn2", "EaseOut2"};
    switch (tree.kind) {
    case Kind::Call: return "call" + std::to_string(tree.id);
    case Kind::Stop: return "stop" + std::to_string(tree.id);
    case Kind::Restart: return "restart" + std::to_string(tree.id);
    case Kind::Forever: return list("RepeatForever") + ")";
    case Kind::Delay: return std::isinf(tree.seconds) ? "Delay(inf)" : "Delay(" + std::to_string(tree.seconds) + ")";
    case Kind::Sequence: return list("Sequence") + ")";
    case Kind::Spawn: return list("Spawn") + ")";
    case Kind::Repeat: return list("Repeat") + ", " + std::to_string(tree.times) + ")";
    case Kind::Ease: return list(curves[static_cast<int>(tree.curve)]) + ")";
    case Kind::Targeted: return list("Targeted") + ")";
    }
    return "?";
}

// The model: appends to `ran` each call of `tree` (its id) that has run once
// `s` seconds of it have passed (s >= 0: it has started), in the order they
// run. `unclear` is set when `s` is within kMargin of a point where something
// starts.
struct Model
{
    bool unclear = false;

    void near(double a, double b)
    {
        if (std::fabs(a - b) < kMargin)
            unclear = true;
    }

    void run(const Tree& tree, double s, std::vector<int>& ran)
    {
        switch (tree.kind) {
        case Kind::Call:
        case Kind::Stop:
        case Kind::Restart:
            ran.push_back(tree.id);
            return;
        case Kind::Forever: {
            // Rounds back to back; rounds are longer than any frame here, so
            // none is skipped.
            const Tree& kid = *tree.kids[0];
            const double d = duration(kid);
            if (std::isinf(d)) {
                run(kid, s, ran);
                return;
            }
            for (int i = 0; i * d <= s + kMargin; ++i) {
                if (i > 0)
                    near(s, i * d);
                if (i > 0 && s < i * d)
                    return;
                run(kid, std::min(s - i * d, d), ran);
            }
            return;
        }
        case Kind::Delay:
            return;
        case Kind::Sequence:
            for (const auto& kid : tree.kids) {
                run(*kid, s, ran);
                const double d = duration(*kid);
                if (std::isinf(d))
                    return;
                if (d > 0)
                    near(s, d);
                if (s < d)
                    return;
                s -= d;
            }
            return;
        case Kind::Spawn:
            for (const auto& kid : tree.kids)
                run(*kid, s, ran);
            return;
        case Kind::Repeat: {
            const Tree& kid = *tree.kids[0];
            const double d = duration(kid);
            if (std::isinf(d)) {
                if (tree.times > 0)
                    run(kid, s, ran);
                return;
            }
            for (unsigned i = 0; i < tree.times; ++i) {
                const double start = i * d;
                if (i > 0 && d > 0)
                    near(s, start);
                if (i > 0 && s < start)
                    return;
                run(kid, std::min(s - start, d), ran);
            }
            return;
        }
        case Kind::Ease: {
            const Tree& kid = *tree.kids[0];
            const double d = duration(kid);
            if (std::isinf(d) || d == 0)
                run(kid, s, ran);
            else
                run(kid, curveAt(tree.curve, std::min(s / d, 1.0)) * d, ran);
            return;
        }
        case Kind::Targeted:
            run(*tree.kids[0], s, ran);
            return;
        }
    }
};

class Generator
{
public:
    // `inner`: RepeatForever inside trees and stopping calls too.
    explicit Generator(unsigned seed, bool inner = false) : _random(seed), _inner(inner) {}

    std::unique_ptr<Tree> tree(int depth)
    {
        auto node = std::make_unique<Tree>();
        const int kind = depth <= 0 ? pick(3) : pick(_inner ? 11 : 10);
        if (kind == 0) {
            const int call = _inner ? pick(12) : 11;
            node->kind = call < 2 ? Kind::Stop : (call == 2 ? Kind::Restart : Kind::Call);
            node->id = _nextId++;
        } else if (kind == 10) {
            // A round longer than any frame (or endless), so that the model
            // need not know which rounds a long frame skips.
            static const double rest[] = {0.3, 0.5, 0.77};
            auto round = std::make_unique<Tree>();
            round->kind = Kind::Sequence;
            round->kids.push_back(tree(depth - 1));
            auto delay = std::make_unique<Tree>();
            delay->kind = Kind::Delay;
            delay->seconds = rest[pick(3)];
            round->kids.push_back(std::move(delay));
            node->kind = Kind::Forever;
            node->kids.push_back(std::move(round));
        } else if (kind == 1 || kind == 2) {
            static const double seconds[] = {0, 0, 0.13, 0.3, 0.5, 0.77, kInf};
            node->kind = Kind::Delay;
            node->seconds = seconds[pick(7)];
        } else if (kind <= 5) {
            node->kind = Kind::Sequence;
            for (int i = 0, n = 2 + pick(3); i < n; ++i)
                node->kids.push_back(tree(depth - 1));
        } else if (kind == 6) {
            node->kind = Kind::Spawn;
            for (int i = 0, n = 2 + pick(2); i < n; ++i)
                node->kids.push_back(tree(depth - 1));
        } else if (kind == 7) {
            node->kind = Kind::Repeat;
            node->times = static_cast<unsigned>(pick(4));
            node->kids.push_back(tree(depth - 1));
        } else if (kind == 8) {
            node->kind = Kind::Ease;
            node->curve = static_cast<Curve>(pick(5));
            node->kids.push_back(interval(depth - 1));
        } else {
            node->kind = Kind::Targeted;
            node->kids.push_back(tree(depth - 1));
        }
        return node;
    }

    // A tree whose root is an interval action (not a bare call).
    std::unique_ptr<Tree> interval(int depth)
    {
        auto node = tree(depth);
        if (node->kind != Kind::Call && node->kind != Kind::Stop && node->kind != Kind::Restart)
            return node;
        auto targeted = std::make_unique<Tree>();
        targeted->kind = Kind::Targeted;
        targeted->kids.push_back(std::move(node));
        return targeted;
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_random); }

private:
    std::mt19937 _random;
    bool _inner = false;
    int _nextId = 0;
};

// The tree of the reverse: a sequence's parts reversed in the opposite
// order, a spawn's side by side, eases by their mirror curve (in and out
// swap; a rate's reverse takes the inverse rate, so t^2 and t^(1/2) swap).
// Of a finite spawn, each shorter part's reverse waits first for the
// spawn's duration less its own, so that it ends with the whole; of an
// endless spawn, which has no end, every part's reverse starts with it.
std::unique_ptr<Tree> reversedTree(const Tree& tree)
{
    auto node = std::make_unique<Tree>();
    node->kind = tree.kind;
    node->id = tree.id;
    node->seconds = tree.seconds;
    node->times = tree.times;
    static const Curve mirror[] = {Curve::SineOut, Curve::SineIn, Curve::SineInOut, Curve::RootOut, Curve::SquareIn};
    node->curve = mirror[static_cast<int>(tree.curve)];
    const double whole = duration(tree);
    for (const auto& kid : tree.kids) {
        std::unique_ptr<Tree> reversed = reversedTree(*kid);
        const double part = duration(*kid);
        if (tree.kind == Kind::Spawn && !std::isinf(whole) && part < whole) {
            auto wait = std::make_unique<Tree>();
            wait->kind = Kind::Delay;
            wait->seconds = whole - part;
            auto padded = std::make_unique<Tree>();
            padded->kind = Kind::Sequence;
            padded->kids.push_back(std::move(wait));
            padded->kids.push_back(std::move(reversed));
            reversed = std::move(padded);
        }
        node->kids.push_back(std::move(reversed));
    }
    if (tree.kind == Kind::Sequence)
        std::reverse(node->kids.begin(), node->kids.end());
    return node;
}

// The engine's action for a tree; each call appends the frame it runs in.
struct Builder
{
    Node* forced;
    std::map<int, std::vector<int>>* frames;
    const int* frame;
    // What a stopping call does: stops the whole action; and a restarting
    // one: stops it and runs it again.
    std::function<void()> stopAll = [] {};
    std::function<void()> restartAll = [] {};

    FiniteTimeAction* build(const Tree& tree)
    {
        Vector<FiniteTimeAction*> kids;
        for (const auto& kid : tree.kids)
            kids.pushBack(build(*kid));
        switch (tree.kind) {
        case Kind::Call: {
            auto* list = frames;
            const int* now = frame;
            const int id = tree.id;
            return CallFunc::create([list, now, id] { (*list)[id].push_back(*now); });
        }
        case Kind::Stop: {
            auto* list = frames;
            const int* now = frame;
            const int id = tree.id;
            auto stop = stopAll;
            return CallFunc::create([list, now, id, stop] {
                (*list)[id].push_back(*now);
                stop();
            });
        }
        case Kind::Restart: {
            auto* list = frames;
            const int* now = frame;
            const int id = tree.id;
            auto restart = restartAll;
            return CallFunc::create([list, now, id, restart] {
                (*list)[id].push_back(*now);
                restart();
            });
        }
        case Kind::Forever: return RepeatForever::create(static_cast<ActionInterval*>(kids.at(0)));
        case Kind::Delay: return DelayTime::create(static_cast<float>(tree.seconds));
        case Kind::Sequence: return Sequence::create(kids);
        case Kind::Spawn: return Spawn::create(kids);
        case Kind::Repeat: return Repeat::create(kids.at(0), tree.times);
        case Kind::Ease: return ease(tree.curve, static_cast<ActionInterval*>(kids.at(0)));
        case Kind::Targeted: return TargetedAction::create(forced, kids.at(0));
        }
        return nullptr;
    }

    static ActionInterval* ease(Curve curve, ActionInterval* inner)
    {
        switch (curve) {
        case Curve::SineIn: return EaseSineIn::create(inner);
        case Curve::SineOut: return EaseSineOut::create(inner);
        case Curve::SineInOut: return EaseSineInOut::create(inner);
        case Curve::SquareIn: return EaseIn::create(inner, 2.0f);
        case Curve::RootOut: return EaseOut::create(inner, 2.0f);
        }
        return nullptr;
    }
};

struct Case
{
    std::unique_ptr<Tree> tree;
    bool forever = false; // under a RepeatForever
    float speed = 0;      // under a Speed of this rate, when not 0
};

// The frames of each call, as the model says, over kMaxFrames frames (or
// until the action is done); empty when a frame falls too near a point
// where something starts. `times[k]`: the time of frame k (the first
// takes none). `stopped` is set when a stopping call ran. A restarting call
// ends the pass; the action starts afresh on the next frame.
bool expectedFrames(const Case& c, const std::vector<double>& times, std::map<int, std::vector<int>>& expected,
                    const std::set<int>& stops = {}, bool* stopped = nullptr, const std::set<int>& restarts = {},
                    int* restarted = nullptr)
{
    Model model;
    const double d = duration(*c.tree);
    const double rate = c.speed != 0 ? c.speed : 1.0;
    std::map<int, int> before;
    int passStart = 0;
    for (int k = 0; k < kMaxFrames; ++k) {
        double s = (times[k] - times[passStart]) * rate;
        const double passTime = s;
        std::vector<int> ran;
        if (c.forever && !std::isinf(d)) {
            // Rounds one after another, each starting where the last ended.
            const int round = static_cast<int>(std::floor(s / d));
            model.near(s / d, std::round(s / d));
            for (int i = 0; i <= round; ++i)
                model.run(*c.tree, std::min(s - i * d, d), ran);
        } else {
            if (!c.forever && !std::isinf(d)) {
                model.near(s, d);
                s = std::min(s, d);
            }
            model.run(*c.tree, s, ran);
        }
        // The calls new in this frame, in the order they run, up to a stop
        // or a restart.
        std::map<int, int> counts;
        bool again = false;
        for (const int id : ran) {
            if (counts[id]++ < before[id])
                continue;
            expected[id].push_back(k);
            if (stops.count(id)) {
                if (stopped)
                    *stopped = true;
                return !model.unclear;
            }
            if (restarts.count(id)) {
                again = true;
                break;
            }
        }
        if (again) {
            if (restarted)
                ++*restarted;
            passStart = k + 1;
            before.clear();
            continue;
        }
        before = counts;
        if (!c.forever && passTime > d + 1)
            break;
    }
    return !model.unclear;
}

std::vector<double> fixedFrameTimes()
{
    std::vector<double> times(kMaxFrames);
    for (int k = 0; k < kMaxFrames; ++k)
        times[k] = k * static_cast<double>(kFrame);
    return times;
}

using ActionPassTest = EngineTest;

// Random trees, each built and stepped over kMaxFrames frames of one length
// (under a RepeatForever, a Speed or both, or bare), the frames of its calls
// checked against the model; `reversed`: the reverse of the built action
// against the model of the tree reversed. Answers how many trees were
// checked (those whose frames fall near a point the model leaves out are not).
int checkTreesAgainstTheModel(unsigned seed, bool reversed)
{
    Generator generator(seed);
    int checked = 0;
    for (int attempt = 0; checked < 400 && attempt < 2000; ++attempt) {
        Case c;
        std::unique_ptr<Tree> built = generator.tree(1 + generator.pick(4));
        c.tree = reversed ? reversedTree(*built) : std::move(built);
        const double d = duration(*c.tree);
        const int wrapper = generator.pick(6);
        if (wrapper >= 3) {
            if (c.tree->kind == Kind::Call)
                continue; // neither wraps a bare call
            c.speed = wrapper == 3 ? 0 : (wrapper == 4 ? 0.5f : 3.0f);
            // Round by round at most one round a frame: one shorter than a
            // frame skips rounds (its time is carried over modulo a round).
            c.forever = wrapper != 5 && !(d < kFrame * (c.speed != 0 ? c.speed : 1.0) * 1.5);
        }
        std::map<int, std::vector<int>> expected;
        if (!expectedFrames(c, fixedFrameTimes(), expected))
            continue;
        ++checked;

        std::map<int, std::vector<int>> seen;
        int frame = 0;
        Node* node = Node::create();
        Node* forced = Node::create();
        auto* manager = new ActionManager();
        Builder builder{forced, &seen, &frame};
        Action* action = reversed ? builder.build(*built)->reverse() : builder.build(*c.tree);
        EXPECT_NE(action, nullptr) << describe(*c.tree);
        if (action == nullptr)
            return checked;
        if (c.forever)
            action = RepeatForever::create(static_cast<ActionInterval*>(action));
        if (c.speed != 0)
            action = Speed::create(static_cast<ActionInterval*>(action), c.speed);
        manager->addAction(action, node, false);
        for (frame = 0; frame < kMaxFrames; ++frame)
            manager->update(kFrame);
        manager->release();

        std::string name = describe(*c.tree);
        if (c.forever)
            name = "RepeatForever(" + name + ")";
        if (c.speed != 0)
            name = "Speed(" + name + ", " + std::to_string(c.speed) + ")";
        for (auto& [id, list] : expected)
            list.resize(std::min<size_t>(list.size(), 64));
        for (auto& [id, list] : seen)
            list.resize(std::min<size_t>(list.size(), 64));
        // Drop calls the model never runs from the model's list.
        for (auto it = expected.begin(); it != expected.end();)
            it = it->second.empty() ? expected.erase(it) : std::next(it);
        EXPECT_EQ(seen, expected) << "seed " << seed << ", case " << attempt << ": " << name;
        if (seen != expected)
            return checked;
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    return checked;
}

TEST_F(ActionPassTest, EveryCallRunsOncePerPassAtTheStartOfItsPartWhateverNestsIt)
{
    EXPECT_GE(checkTreesAgainstTheModel(20261216, false), 300) << "too many cases fell near a frame";
}

// The reverse of an action runs as the tree reversed: a sequence's parts
// reversed in the opposite order, a spawn's reversed side by side (of a
// finite spawn each ending with it, the shorter ones waiting first; of an
// endless one each starting with it), eases by their mirror curves.
TEST_F(ActionPassTest, TheReverseOfEveryTreeRunsItsPartsReversedAsTheModelSays)
{
    EXPECT_GE(checkTreesAgainstTheModel(20261218, true), 300) << "too many cases fell near a frame";
}

// The same over many seeds, with RepeatForever inside the trees (an endless
// part: it runs, and what follows it never does) and calls that stop the
// whole action, by each of the action manager's ways (nothing of it runs
// after the stop, in that frame or later), in frames of one length or of
// varied ones. An endless action that was not stopped is never done.
// ACTION_MODEL_SEEDS sets how many seeds (20 by default).
TEST_F(ActionPassTest, EndlessPartsRunAndStopsFromCallsEndTheActionWhateverNestsThem)
{
    const char* seedsText = std::getenv("ACTION_MODEL_SEEDS");
    const int seeds = seedsText ? std::max(1, std::atoi(seedsText)) : 20;
    // Frame lengths, cycled; at a Speed of 3 the longest is still shorter
    // than any round of a RepeatForever the generator makes (0.3 s).
    const std::vector<float> varied = {0.05f, 0.021f, 0.083f, 0.034f, 0.011f, 0.067f};
    int checked = 0, stoppedCases = 0, restartedCases = 0, endlessCases = 0, variedCases = 0;
    const auto removals = std::array<const char*, 5>{"removeAction", "removeActionByTag", "removeAllActionsByTag",
                                                     "removeActionsByFlags", "removeAllActionsFromTarget"};
    for (int seedIndex = 0; seedIndex < seeds; ++seedIndex) {
        const unsigned seed = 20261217u + static_cast<unsigned>(seedIndex) * 7919u;
        Generator generator(seed, true);
        for (int attempt = 0; attempt < 400; ++attempt) {
            Case c;
            c.tree = generator.tree(1 + generator.pick(4));
            const bool isVaried = generator.pick(2) == 1;
            const int phase = generator.pick(static_cast<int>(varied.size()));
            std::vector<float> dts(kMaxFrames);
            std::vector<double> times(kMaxFrames);
            double now = 0, longest = 0;
            for (int k = 0; k < kMaxFrames; ++k) {
                dts[k] = isVaried ? varied[(k + phase) % varied.size()] : kFrame;
                if (k > 0)
                    now += dts[k]; // the first step takes no time
                times[k] = now;
                longest = std::max(longest, static_cast<double>(dts[k]));
            }
            const double d = duration(*c.tree);
            const int wrapper = generator.pick(6);
            if (wrapper >= 3) {
                if (c.tree->kind == Kind::Call || c.tree->kind == Kind::Stop)
                    continue;
                c.speed = wrapper == 3 ? 0 : (wrapper == 4 ? 0.5f : 3.0f);
                c.forever = wrapper != 5 && !(d < longest * (c.speed != 0 ? c.speed : 1.0) * 1.5);
            }
            const char* removal = removals[generator.pick(static_cast<int>(removals.size()))];
            std::set<int> stops, restarts;
            std::function<void(const Tree&)> findStops = [&](const Tree& t) {
                if (t.kind == Kind::Stop)
                    stops.insert(t.id);
                if (t.kind == Kind::Restart)
                    restarts.insert(t.id);
                for (const auto& kid : t.kids)
                    findStops(*kid);
            };
            findStops(*c.tree);
            std::map<int, std::vector<int>> expected;
            bool stopped = false;
            int restarted = 0;
            if (!expectedFrames(c, times, expected, stops, &stopped, restarts, &restarted))
                continue;
            ++checked;
            stoppedCases += stopped;
            restartedCases += restarted > 0;
            variedCases += isVaried;

            std::map<int, std::vector<int>> seen;
            int frame = 0;
            Node* node = Node::create();
            Node* forced = Node::create();
            auto* manager = new ActionManager();
            Action* action = nullptr;
            Builder builder{forced, &seen, &frame};
            builder.stopAll = [&] {
                const std::string how = removal;
                if (how == "removeAction")
                    manager->removeAction(action);
                else if (how == "removeActionByTag")
                    manager->removeActionByTag(7, node);
                else if (how == "removeAllActionsByTag")
                    manager->removeAllActionsByTag(7, node);
                else if (how == "removeActionsByFlags")
                    manager->removeActionsByFlags(4, node);
                else
                    manager->removeAllActionsFromTarget(node);
            };
            builder.restartAll = [&] {
                builder.stopAll();
                manager->addAction(action, node, false);
            };
            action = builder.build(*c.tree);
            ASSERT_NE(action, nullptr) << describe(*c.tree);
            if (c.forever)
                action = RepeatForever::create(static_cast<ActionInterval*>(action));
            if (c.speed != 0)
                action = Speed::create(static_cast<ActionInterval*>(action), c.speed);
            action->setTag(7);
            action->setFlags(4 | 1);
            node->retain();
            manager->addAction(action, node, false);
            for (frame = 0; frame < kMaxFrames; ++frame)
                manager->update(dts[frame]);
            const bool endless = c.forever || std::isinf(d);
            const ssize_t running = manager->getNumberOfRunningActionsInTarget(node);
            manager->release();
            node->release();

            std::string name = describe(*c.tree);
            if (c.forever)
                name = "RepeatForever(" + name + ")";
            if (c.speed != 0)
                name = "Speed(" + name + ", " + std::to_string(c.speed) + ")";
            name += std::string(isVaried ? ", varied frames from " + std::to_string(phase) : ", fixed frames") +
                    ", stops by " + removal;
            for (auto& [id, list] : expected)
                list.resize(std::min<size_t>(list.size(), 64));
            for (auto& [id, list] : seen)
                list.resize(std::min<size_t>(list.size(), 64));
            for (auto it = expected.begin(); it != expected.end();)
                it = it->second.empty() ? expected.erase(it) : std::next(it);
            ASSERT_EQ(seen, expected) << "seed " << seed << ", case " << attempt << ": " << name;
            if (endless && !stopped) {
                ++endlessCases;
                ASSERT_EQ(running, 1) << "seed " << seed << ", case " << attempt << ": " << name
                                      << ": an endless action was done";
            }
            PoolManager::getInstance()->getCurrentPool()->clear();
        }
    }
    std::printf("%d cases checked, %d stopped from a call, %d started again from a call, %d endless, %d in varied "
                "frames\n",
                checked, stoppedCases, restartedCases, endlessCases, variedCases);
    EXPECT_GE(checked, seeds * 100) << "too many cases fell near a frame";
    EXPECT_GE(stoppedCases, seeds * 10);
    EXPECT_GE(restartedCases, seeds * 5);
    EXPECT_GE(endlessCases, seeds * 10);
    EXPECT_GE(variedCases, seeds * 50);
}

// The shapes games write, each call's frames over 30 frames of 1/60 s. Among
// them eases whose time goes back and forth (back, elastic, bounce): a call
// runs when its point is first reached, and not again as the time comes back
// over it.
TEST_F(ActionPassTest, CallsOfEverydayShapesRunOnceEachOnTheirFrame)
{
    struct Shape
    {
        const char* name;
        std::function<Action*(CallFunc* a, CallFunc* b, CallFunc* c)> make;
        std::vector<int> a, b, c; // the frames each runs in
    };
    // Points fall between frames (a frame is 1/60 s): 0.11 s is frame 6.6,
    // whose step is frame 7.
    const auto move = [] { return MoveBy::create(0.11f, Vec2(10, 0)); };
    std::vector<int> everyFrame(30);
    std::iota(everyFrame.begin(), everyFrame.end(), 0);
    const Shape shapes[] = {
        {"a, b, delay, c", [](auto a, auto b, auto c) { return Sequence::create(a, b, DelayTime::create(0.11f), c); },
         {0}, {0}, {7}},
        {"a, b, move", [&](auto a, auto b, auto) { return Sequence::create(a, b, move()); }, {0}, {0}, {}},
        {"a, b, c, move", [&](auto a, auto b, auto c) { return Sequence::create(a, b, c, move()); }, {0}, {0}, {0}},
        {"the table form", [&](auto a, auto b, auto c) { return Sequence::create(Vector<FiniteTimeAction*>{a, b, move(), c}); },
         {0}, {0}, {7}},
        {"(a, b), move", [&](auto a, auto b, auto) { return Sequence::create(Sequence::create(a, b), move()); },
         {0}, {0}, {}},
        {"move, (a, b)", [&](auto a, auto b, auto) { return Sequence::create(move(), Sequence::create(a, b)); },
         {7}, {7}, {}},
        {"delay, (a, (b, delay 0)), c",
         [](auto a, auto b, auto c) {
             return Sequence::create(DelayTime::create(0.055f),
                                     Sequence::create(a, Sequence::create(b, DelayTime::create(0))), c);
         },
         {4}, {4}, {4}},
        {"spawn of (a, b) and a move", [&](auto a, auto b, auto) { return Spawn::create(Sequence::create(a, b), move()); },
         {0}, {0}, {}},
        {"under a Speed of 2", [&](auto a, auto b, auto c) { return Speed::create(Sequence::create(a, b, move(), c), 2.0f); },
         {0}, {0}, {4}},
        {"a targeted pair, then a move", [&](auto a, auto b, auto) {
             return Sequence::create(TargetedAction::create(Node::create(), Sequence::create(a, b)), move());
         },
         {0}, {0}, {}},
        {"repeated 3 times", [](auto a, auto b, auto) { return Repeat::create(Sequence::create(a, b, DelayTime::create(0.11f)), 3); },
         {0, 7, 14}, {0, 7, 14}, {}},
        {"a zero-length pair repeated", [](auto a, auto b, auto) { return Repeat::create(Sequence::create(a, b), 2); },
         {0, 0}, {0, 0}, {}},
        {"forever, a zero-length round", [](auto a, auto b, auto) { return RepeatForever::create(Sequence::create(a, b)); },
         everyFrame, everyFrame, {}},
        // Back in: 0.5 of the time is reached at 0.8728 (frame 11.52).
        {"a between two moves, eased back in",
         [&](auto a, auto, auto) { return EaseBackIn::create(Sequence::create(move(), a, move())); }, {12}, {}, {}},
        {"a first, eased back in (its time goes below 0)",
         [&](auto a, auto, auto) { return EaseBackIn::create(Sequence::create(a, move())); }, {0}, {}, {}},
        // Elastic out first reaches 1 at 0.075 of its time.
        {"a last, eased elastic out (its time swings round 1)",
         [&](auto a, auto, auto) { return EaseElasticOut::create(Sequence::create(move(), a)); }, {1}, {}, {}},
        // Bounce out reaches 0.75 at 0.3149 (frame 7.56) and falls back to it
        // on its first bounce.
        {"a at three quarters, eased bounce out",
         [](auto a, auto, auto) {
             return EaseBounceOut::create(Sequence::create(DelayTime::create(0.3f), a, DelayTime::create(0.1f)));
         },
         {8}, {}, {}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        int frame = 0;
        std::vector<int> ran[3];
        auto call = [&](int which) { return CallFunc::create([&, which] { ran[which].push_back(frame); }); };
        Node* node = Node::create();
        scene->addChild(node);
        Action* action = shape.make(call(0), call(1), call(2));
        ASSERT_NE(action, nullptr);
        node->runAction(action);
        for (frame = 0; frame < 30; ++frame)
            this->frame(1.0f / 60);
        EXPECT_EQ(ran[0], shape.a);
        EXPECT_EQ(ran[1], shape.b);
        EXPECT_EQ(ran[2], shape.c);
        node->removeFromParent();
    }
}

// Wait, then blink for ever, inside every action that holds another (the
// ones a script cannot make too: ReverseTime and the amplitude changes of
// grid effects): the endless part runs on its own seconds (calls at 0.21 +
// 0.1 k s), the holder is endless and what follows it never runs. An
// amplitude change keeps its own duration and hands its amplitude on.
TEST_F(ActionPassTest, AnEndlessActionRunsInsideEveryHolder)
{
    int blinks = 0, after = 0;
    const auto blink = [&] {
        return RepeatForever::create(
            Sequence::create(CallFunc::create([&] { ++blinks; }), DelayTime::create(0.1f)));
    };
    const auto waitThenBlink = [&] { return Sequence::create(DelayTime::create(0.21f), blink()); };
    const auto then = [&](FiniteTimeAction* first) {
        return Sequence::create(first, CallFunc::create([&] { ++after; }));
    };
    Node* other = Node::create();
    scene->addChild(other);
    struct Holder
    {
        const char* name;
        std::function<Action*()> make;
        int blinks; // after 72 frames of 1/60 s: 71/60 s of time
    };
    const Holder holders[] = {
        {"sequence, delay first", [&] { return then(waitThenBlink()); }, 10},
        {"sequence, endless first", [&] { return then(blink()); }, 12},
        {"spawn", [&] { return then(Spawn::create(MoveBy::create(0.3f, Vec2(1, 0)), waitThenBlink())); }, 10},
        {"repeat", [&] { return then(Repeat::create(waitThenBlink(), 2)); }, 10},
        {"targeted", [&] { return then(TargetedAction::create(other, waitThenBlink())); }, 10},
        {"reverse time", [&] { return then(ReverseTime::create(waitThenBlink())); }, 10},
        {"ease rate", [&] { return then(EaseIn::create(waitThenBlink(), 2.0f)); }, 10},
        {"ease elastic", [&] { return then(EaseElasticOut::create(waitThenBlink())); }, 10},
        {"ease bounce", [&] { return then(EaseBounceInOut::create(waitThenBlink())); }, 10},
        {"ease back", [&] { return then(EaseBackIn::create(waitThenBlink())); }, 10},
        {"ease bezier", [&] { return then(EaseBezierAction::create(waitThenBlink())); }, 10},
        {"speed", [&] { return Speed::create(then(waitThenBlink()), 2.0f); }, 22},
        {"forever", [&] { return RepeatForever::create(then(waitThenBlink())); }, 10},
    };
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.name);
        blinks = after = 0;
        Node* node = Node::create();
        scene->addChild(node);
        node->runAction(holder.make());
        frames(72);
        EXPECT_EQ(blinks, holder.blinks);
        EXPECT_EQ(after, 0) << "what follows an endless action ran";
        EXPECT_EQ(node->getNumberOfRunningActions(), 1) << "an endless action was done";
        node->removeFromParent();
    }
    // The amplitude changes: 2 s long, rising, over an endless effect.
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        blinks = 0;
        Node* node = Node::create();
        scene->addChild(node);
        ActionInterval* inner = Sequence::create(CallFunc::create([&] { ++blinks; }), DelayTime::create(0.1f));
        ActionInterval* amplitude = kind == 0   ? static_cast<ActionInterval*>(AccelAmplitude::create(RepeatForever::create(inner), 2))
                                    : kind == 1 ? static_cast<ActionInterval*>(DeccelAmplitude::create(RepeatForever::create(inner), 2))
                                                : static_cast<ActionInterval*>(AccelDeccelAmplitude::create(RepeatForever::create(inner), 2));
        node->runAction(amplitude);
        frames(61); // 1 s
        EXPECT_EQ(blinks, 11);
        EXPECT_NEAR(inner->getAmplitudeRate(), kind == 2 ? 1.0f : 0.5f, 1e-3) << "the amplitude reaches the effect";
        frames(60); // past its 2 s: done, the effect stopped with it
        EXPECT_EQ(node->getNumberOfRunningActions(), 0);
        const int atEnd = blinks;
        frames(10);
        EXPECT_EQ(blinks, atEnd);
        node->removeFromParent();
    }
    // It stays endless: a finite duration is refused with a line.
    LogCapture log;
    RepeatForever* forever = blink();
    forever->setDuration(1.0f);
    EXPECT_TRUE(forever->isEndless());
    EXPECT_TRUE(std::isinf(forever->getDuration()));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("RepeatForever setDuration: 1 refused; a RepeatForever never ends"), std::string::npos)
        << log.lines()[0];
}

// A spawn of an endless blink and a 2 s move, reversed, either way round
// and with a longer wait beside them: the move runs back from the first
// frame (an endless spawn has no end for it to meet, and the reverse of the
// wait that made the move as long as the blink is no endless wait before
// it) while the blink goes on.
TEST_F(ActionPassTest, AReversedSpawnOfAnEndlessActionRunsWhatItHolds)
{
    int blinks = 0;
    const auto blink = [&] {
        return RepeatForever::create(Sequence::create(CallFunc::create([&] { ++blinks; }), DelayTime::create(0.1f)));
    };
    const auto move = [] { return MoveBy::create(2.0f, Vec2(100, 0)); };
    const std::pair<const char*, std::function<Spawn*()>> spawns[] = {
        {"endless first", [&] { return Spawn::create(blink(), move()); }},
        {"endless second", [&] { return Spawn::create(move(), blink()); }},
        // Three run as a spawn of two within a spawn of two: the inner one,
        // finite, is not reversed on its own (the move would wait 1 s).
        {"endless third of three", [&] { return Spawn::create(move(), DelayTime::create(3.0f), blink()); }},
    };
    for (const auto& [name, make] : spawns) {
        SCOPED_TRACE(name);
        blinks = 0;
        Node* node = Node::create();
        scene->addChild(node);
        Spawn* reversed = make()->reverse();
        ASSERT_NE(reversed, nullptr);
        EXPECT_TRUE(reversed->isEndless());
        node->runAction(reversed);
        frames(61); // 1 s
        EXPECT_NEAR(node->getPositionX(), -50.0f, 0.5f);
        EXPECT_EQ(blinks, 10) << "a reversed round waits, then calls: at 0.1 s, 0.2 s ... 1 s";
        frames(90); // past the move's 2 s
        EXPECT_NEAR(node->getPositionX(), -100.0f, 1e-3f);
        EXPECT_EQ(node->getNumberOfRunningActions(), 1) << "an endless action was done";
        node->removeFromParent();
    }
}

// A duration may be any number or +inf (the action never ends); NaN and -inf
// are refused: the factory answers null with one log line, and setDuration
// keeps the duration it had.
TEST_F(ActionPassTest, DurationsOfNaNOrMinusInfinityAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    PointArray* points = PointArray::create(2);
    points->addControlPoint(Vec2(0, 0));
    points->addControlPoint(Vec2(10, 10));
    const std::pair<const char*, std::function<Action*(float)>> factories[] = {
        {"MoveBy", [](float d) { return MoveBy::create(d, Vec2(1, 1)); }},
        {"MoveTo 3D", [](float d) { return MoveTo::create(d, Vec3(1, 1, 1)); }},
        {"FadeIn", [](float d) { return FadeIn::create(d); }},
        {"FadeOut", [](float d) { return FadeOut::create(d); }},
        {"DelayTime", [](float d) { return DelayTime::create(d); }},
        {"ScaleBy", [](float d) { return ScaleBy::create(d, 2.0f); }},
        {"RotateTo", [](float d) { return RotateTo::create(d, 90.0f); }},
        {"SkewBy", [](float d) { return SkewBy::create(d, 1.0f, 2.0f); }},
        {"JumpBy", [](float d) { return JumpBy::create(d, Vec2(1, 1), 5.0f, 2); }},
        {"Blink", [](float d) { return Blink::create(d, 3); }},
        {"TintTo", [](float d) { return TintTo::create(d, 1, 2, 3); }},
        {"TintBy", [](float d) { return TintBy::create(d, 1, 2, 3); }},
        {"ActionFloat", [](float d) { return ActionFloat::create(d, 0.0f, 1.0f, [](float) {}); }},
        {"CatmullRomTo", [points](float d) { return CatmullRomTo::create(d, points); }},
        {"ProgressTo", [](float d) { return ProgressTo::create(d, 50.0f); }},
        {"OrbitCamera", [](float d) { return OrbitCamera::create(d, 1, 0, 0, 90, 0, 0); }},
        {"Waves3D", [](float d) { return Waves3D::create(d, Size(2, 2), 1, 5.0f); }},
    };
    for (const auto& [name, make] : factories) {
        SCOPED_TRACE(name);
        for (const float refused : {nan, -inf}) {
            LogCapture log;
            EXPECT_EQ(make(refused), nullptr) << refused;
            EXPECT_EQ(log.lines().size(), 1u);
        }
        LogCapture log;
        auto* endless = dynamic_cast<FiniteTimeAction*>(make(inf));
        ASSERT_NE(endless, nullptr);
        EXPECT_TRUE(std::isinf(endless->getDuration()));
        auto* timed = dynamic_cast<FiniteTimeAction*>(make(0.5f));
        ASSERT_NE(timed, nullptr);
        for (const float refused : {nan, -inf})
            timed->setDuration(refused);
        EXPECT_EQ(timed->getDuration(), 0.5f);
        EXPECT_EQ(log.lines().size(), 2u) << "one line for each refused setDuration";
        timed->setDuration(inf);
        EXPECT_TRUE(std::isinf(timed->getDuration()));
    }
}

} // namespace
