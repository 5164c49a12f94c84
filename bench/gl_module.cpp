// Module gl from a LuaJIT loop, as a GLNode draw handler calls it: a plain
// call (gl.uniform4f, four numbers) and an array call (gl.uniform4fv, 16
// numbers from a table into a native array), each against a hand-written
// lua_CFunction making the same GL call with no checks, no conversion rules
// and a stack array. Each ratio is the binding's own cost per call,
// including GL's work on the uniform, on the headless EGL context.
#include <epoxy/gl.h>
#include <benchmark/benchmark.h>

#include "BenchGL.h"
#include "BenchRatios.h"

#include <cstdio>

#include "bindings/ProgramBindings.h"
#include "engine/2d/Director.h"
#include "engine/renderer/GLViewImpl.h"
#include "engine/base/ScriptSupport.h"
#include "script/LuaEngine.h"
#include "toluapp/tolua++.h"

namespace {

// Takes the location and four components from stack slots 1 to 5. The 0 tells Lua that no results
// were pushed.
int bareUniform4f(lua_State* L)
{
    glUniform4f(static_cast<GLint>(lua_tonumber(L, 1)), static_cast<GLfloat>(lua_tonumber(L, 2)),
                static_cast<GLfloat>(lua_tonumber(L, 3)), static_cast<GLfloat>(lua_tonumber(L, 4)),
                static_cast<GLfloat>(lua_tonumber(L, 5)));
    return 0;
}

// Arguments are the location, the number of vec4s, the number of floats and the table. Nothing
// compares the two numbers, so the caller must pass at least four floats for each vec4 and no more
// than 16 in all; the loops below pass 4 and 16.
int bareUniform4fv(lua_State* L)
{
    GLfloat values[16];
    const int n = static_cast<int>(lua_tonumber(L, 3));
    for (int i = 0; i < n && i < 16; ++i) {
        // Lua tables count from 1, the C array from 0. The value is popped in each round, so the
        // stack does not grow.
        lua_rawgeti(L, 4, i + 1);
        values[i] = static_cast<GLfloat>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    glUniform4fv(static_cast<GLint>(lua_tonumber(L, 1)), static_cast<GLsizei>(lua_tonumber(L, 2)), values);
    return 0;
}

// Builds a program, leaves it in use because uniform calls act on the current program, and defines
// the four loops as a global. The shader reads u_v[3], which keeps all four array elements active
// for the 16-float upload. Each loop fetches its function once before it starts, so the lookup is
// not timed per call, and the binding and bare versions differ only in that function. The changing
// i gives GL new data on every call.
const char kLoops[] = R"lua(
local VS = "attribute vec4 a_position; uniform vec4 u_v[4]; "
        .. "void main() { gl_Position = a_position + u_v[0] + u_v[3]; }"
local FS = "void main() { gl_FragColor = vec4(1.0); }"
local program = gl._createProgram()
for kind, source in pairs({[0x8B31] = VS, [0x8B30] = FS}) do
    local shader = gl._createShader(kind)
    gl._shaderSource(shader, source)
    gl._compileShader(shader)
    gl._attachShader(program, shader)
end
gl._linkProgram(program)
gl._useProgram(program)
local location = gl._getUniformLocation(program, "u_v")
local values = {}
for i = 1, 16 do values[i] = i / 16 end
loops = {
    binding_plain = function(n) local f = gl.uniform4f
        for i = 1, n do f(location, i, 0.5, 0.25, 1) end end,
    bare_plain = function(n) local f = bare.uniform4f
        for i = 1, n do f(location, i, 0.5, 0.25, 1) end end,
    binding_array = function(n) local f = gl.uniform4fv
        for i = 1, n do values[1] = i; f(location, 4, 16, values) end end,
    bare_array = function(n) local f = bare.uniform4fv
        for i = 1, n do values[1] = i; f(location, 4, 16, values) end end,
}
return location
)lua";

// Enough calls for the lookup and lua_pcall around each loop to weigh little: their cost is shared
// by 1 000 calls.
constexpr int kCallsPerIteration = 1000;

// Starts the engine's Lua state, adds the bare functions and loads the loops; run() then calls one
// loop by name. The order in the constructor matters: the script makes GL calls as it loads, so
// the view must be set, and it looks up gl and bare, so both must be there. L belongs to the
// engine and is not closed here.
struct Fixture
{
    Fixture()
    {
        auto* director = cocos2d::Director::getInstance();
        director->setOpenGLView(cocos2d::GLViewImpl::createWithRect("bench", cocos2d::Rect(0, 0, 64, 48)));
        installProgramLuaBindingSteps(); // the program's binding steps, before the engine starts
        auto* engine = cocos2d::LuaEngine::getInstance();
        cocos2d::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        lua_newtable(L);
        lua_pushcfunction(L, bareUniform4f);
        lua_setfield(L, -2, "uniform4f");
        lua_pushcfunction(L, bareUniform4fv);
        lua_setfield(L, -2, "uniform4fv");
        lua_setglobal(L, "bare");
        // On failure the message is on top of the stack and ready stays false. On success the top
        // is the uniform's location, where GL gives -1 for a name it does not find, so only 0 and
        // above count as ready.
        if (luaL_dostring(L, kLoops) != 0)
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        else
            ready = lua_tonumber(L, -1) >= 0;
        // Drops the location or the message, whichever was left, so run() starts from an empty
        // stack.
        lua_settop(L, 0);
    }

    bool run(const char* loop)
    {
        lua_getglobal(L, "loops");
        lua_getfield(L, -1, loop);
        // Removes the table from under the function, leaving function and count as lua_pcall wants
        // them. An unknown name leaves nil there, and the call then fails and returns false.
        // Either way the stack ends as it began.
        lua_remove(L, -2);
        lua_pushnumber(L, kCallsPerIteration);
        if (lua_pcall(L, 1, 0, 0) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            lua_pop(L, 1);
            return false;
        }
        return true;
    }

    lua_State* L = nullptr;
    bool ready = false;
};

void measure(benchmark::State& state, const char* loop)
{
    if (!bench::haveGL(state))
        return;
    // Built on the first call and shared by the four benchmarks and their repetitions. A failed
    // build is not tried again: ready stays false and each later run is skipped.
    static Fixture fixture;
    if (!fixture.ready) {
        state.SkipWithError("the program did not build");
        return;
    }
    for (auto _ : state)
        if (!fixture.run(loop)) {
            // Marking the run as failed does not leave the loop, so the break is needed.
            state.SkipWithError("the loop failed");
            break;
        }
    // Reports single calls: 50 iterations count as 50 000 items.
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

// The strings in these four functions must match the keys of the script's loops table.
void BM_BarePlainCall(benchmark::State& s) { measure(s, "bare_plain"); }
void BM_GLPlainCall(benchmark::State& s) { measure(s, "binding_plain"); }
void BM_BareArrayCall(benchmark::State& s) { measure(s, "bare_array"); }
void BM_GLArrayCall(benchmark::State& s) { measure(s, "binding_array"); }

#define GL_MODULE_BENCHMARK(name)                                                                          \
    BENCHMARK(name)                                                                                        \
        ->MeasureProcessCPUTime()                                                                          \
        ->MinTime(0.02)                                                                                    \
        ->Repetitions(30)                                                                                  \
        ->ComputeStatistics("min", bench::fastest)                                                         \
        ->ComputeStatistics("max", bench::slowest)                                                         \
        ->ReportAggregatesOnly(true)
GL_MODULE_BENCHMARK(BM_BarePlainCall);
GL_MODULE_BENCHMARK(BM_GLPlainCall);
GL_MODULE_BENCHMARK(BM_BareArrayCall);
GL_MODULE_BENCHMARK(BM_GLArrayCall);

} // namespace

int main(int argc, char** argv)
{
    cocos2d::Director::handServicesDown();
    // The last list picks the statistics to compare. The macro adds min and max; median is one the
    // library computes itself for repeated runs.
    return bench::runInterleaved(argc, argv,
                                 {{"BM_GLPlainCall", "BM_BarePlainCall"}, {"BM_GLArrayCall", "BM_BareArrayCall"}},
                                 {"min", "median", "max"});
}
