// Linked into every fuzz target and seed replay that reaches the engine's
// director: before the first input the engine's lower modules get its
// services, by the same call the shell's main and the test programs make.
// libFuzzer calls this itself; the replay calls it before its first seed.

#include "engine/2d/Director.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    cocos2d::Director::handServicesDown();
    return 0;
}
