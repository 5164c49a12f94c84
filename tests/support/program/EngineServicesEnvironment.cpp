// Linked into every test program that runs the engine: before any test, the
// engine's lower modules get the director's services and the renderer's
// GL-state hooks, by the same call the shell's main makes.

#include "engine/2d/Director.h"

#include <gtest/gtest.h>

namespace {

class EngineServicesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { cocos2d::Director::handServicesDown(); }
};

::testing::Environment* const engineServices = ::testing::AddGlobalTestEnvironment(new EngineServicesEnvironment);

} // namespace
