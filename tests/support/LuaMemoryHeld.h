#pragma once

// Lua's memory while values are handed to a game that keeps none of them,
// and the README's bound for it: three times what the game keeps, and eight
// times the largest value (kilobytes, as collectgarbage("count") says).

#include <cstdio>
#include <string>

// Defines mostHeld(make, times): calls make() `times` times, keeping
// nothing, and answers "<kept> <most>": Lua's memory after a full
// collection before, and the most it held meanwhile.
constexpr const char* kMostHeldSource = R"lua(
  function mostHeld(make, times)
    collectgarbage('collect')
    local kept = collectgarbage('count')
    local most = kept
    for _ = 1, times do
      local value = make()
      most = math.max(most, collectgarbage('count'))
    end
    return string.format('%d %d', kept, most)
  end
)lua";

inline bool withinReadmeLuaBound(double keptKilobytes, double mostKilobytes, double largestValueKilobytes)
{
    return mostKilobytes <= 3 * keptKilobytes + 8 * largestValueKilobytes;
}

// `keptAndMost` as mostHeld answers it (quotes around it are skipped);
// `why` says the figures.
inline bool heldWithinReadmeLuaBound(std::string keptAndMost, double largestValueKilobytes, std::string& why)
{
    if (keptAndMost.size() >= 2 && keptAndMost.front() == '"')
        keptAndMost = keptAndMost.substr(1, keptAndMost.size() - 2);
    double kept = 0, most = 0;
    if (std::sscanf(keptAndMost.c_str(), "%lf %lf", &kept, &most) != 2) {
        why = keptAndMost;
        return false;
    }
    why = "kept " + std::to_string(long(kept)) + " KiB, held at most " + std::to_string(long(most)) + " KiB";
    return withinReadmeLuaBound(kept, most, largestValueKilobytes);
}
