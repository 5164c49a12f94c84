// Reading a CocosBuilder document of 200 nodes (each placed, named, tagged,
// tinted and animated in one sequence) into its node graph, against building
// the same graph with the same calls written out in C++ in the same run: the
// cost of the JSON form and its checks over the node construction itself.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchRatios.h"
#include "engine/2d/Director.h"
#include "engine/cocos2d.h"
#include "engine/cocosbuilder/CCBReader.h"

using namespace cocos2d;

namespace {

constexpr int kNodes = 200;

// The text is assembled once, on the first call, and kept in a function static. Later calls hand
// back the same string by reference, so reading it again costs no string building.
const std::string& document()
{
    static const std::string text = [] {
        std::string nodes;
        // The comma goes in front of every node but the first, which keeps the JSON array free of
        // a leading or trailing one. For i = 3 the entry has the name "n3", the tag 3 and the
        // position [3, 5].
        for (int i = 0; i < kNodes; ++i)
            nodes += std::string(i ? "," : "") + "{\"class\": \"Node\", \"name\": \"n" + std::to_string(i) +
                     "\", \"tag\": " + std::to_string(i) + ", \"position\": [" + std::to_string(i) +
                     ", 5], \"scale\": 2, \"rotation\": 30, \"color\": [10, 20, 30], \"opacity\": 200, "
                     "\"animations\": {\"a\": {\"position\": [{\"time\": 0, \"value\": [0, 0]}, "
                     "{\"time\": 1, \"value\": [10, 10]}]}}}";
        // The sequence is called "a" because each node files its keyframes under that key in
        // "animations".
        return "{\"sequences\": [{\"name\": \"a\", \"duration\": 1}], \"root\": {\"class\": \"Layer\", "
               "\"children\": [" + nodes + "]}}";
    }();
    return text;
}

void BM_ReadDocument(benchmark::State& state)
{
    // One reader serves all iterations, so its construction stays outside the timing. It is owned
    // through the reference that new gives and is released after the loop.
    auto* reader = new cocosbuilder::CCBReader();
    for (auto _ : state) {
        Node* root = reader->readNodeGraphFromText(document(), nullptr, Size(480, 320), "bench");
        benchmark::DoNotOptimize(root);
        // No frame loop runs here to drain the autorelease pool, so without this the graphs would
        // pile up from one iteration to the next. The root must not be used afterwards.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    reader->release();
}

void BM_HandWrittenGraph(benchmark::State& state)
{
    for (auto _ : state) {
        auto* manager = new cocosbuilder::CCBAnimationManager();
        Layer* root = Layer::create();
        for (int i = 0; i < kNodes; ++i) {
            Node* node = Node::create();
            node->setName("n" + std::to_string(i));
            node->setTag(i);
            node->setPosition(static_cast<float>(i), 5);
            node->setScale(2, 2);
            node->setRotation(30);
            node->setColor(Color3B(10, 20, 30));
            node->setOpacity(200);
            auto* track = new cocosbuilder::CCBSequenceProperty();
            track->setName("position");
            track->getKeyframes().push_back({0, Value(ValueVector{Value(0.0), Value(0.0)})});
            track->getKeyframes().push_back({1, Value(ValueVector{Value(10.0), Value(10.0)})});
            // The outer key is an integer for the sequence; the single entry 0 holds this node's
            // track, keyed by property name.
            std::map<int, Map<std::string, cocosbuilder::CCBSequenceProperty*>> sequences;
            sequences[0].insert("position", track);
            // The map took its own reference on insertion, so this gives up the one from new.
            // Released before the insertion, the track would already be destroyed.
            track->release();
            // The base value is read back from the node, so the position must be set first; for i
            // = 3 it is [3, 5].
            manager->setBaseValue(Value(ValueVector{Value(node->getPositionX()), Value(node->getPositionY())}), node,
                                  "position");
            manager->addNode(node, sequences);
            root->addChild(node);
        }
        // The root retains the manager as its user object, so the release below leaves the root's
        // reference, and the manager goes when the root does.
        root->setUserObject(manager);
        manager->release();
        benchmark::DoNotOptimize(root);
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

#define CCB_BENCHMARK(name)                                                                                        \
    BENCHMARK(name)                                                                                                \
        ->Repetitions(9)                                                                                           \
        ->ComputeStatistics("min", bench::fastest)                                                                 \
        ->ComputeStatistics("max", bench::slowest)                                                                 \
        ->ReportAggregatesOnly(true)                                                                               \
        ->Unit(benchmark::kMicrosecond)

CCB_BENCHMARK(BM_ReadDocument);
CCB_BENCHMARK(BM_HandWrittenGraph);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // The strings repeat the names that BENCHMARK takes from the functions, so renaming a function
    // means changing its string here too.
    return bench::runInterleaved(argc, argv, {{"BM_ReadDocument", "BM_HandWrittenGraph"}});
}
