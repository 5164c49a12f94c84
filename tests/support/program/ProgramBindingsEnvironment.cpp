// Linked into every test program that runs a Lua state with the modules:
// before any test, the Lua host gets the program's own binding steps, the
// same list the shell hands it at launch.

#include "bindings/ProgramBindings.h"

#include <gtest/gtest.h>

namespace {

class ProgramBindingsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { installProgramLuaBindingSteps(); }
};

::testing::Environment* const programBindings = ::testing::AddGlobalTestEnvironment(new ProgramBindingsEnvironment);

} // namespace
