// The real program under a file-size limit (`ulimit -f`): a write past it
// fails with EFBIG and is said like a full disk, where the signal the system
// sends for it (SIGXFSZ) would end the program.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "support/ChildProgram.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

TEST(ProgramFileSizeLimit, AnUpdatePastTheLimitFailsWithTheWritesErrorAndTheProgramGoesOn)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    LoopbackHttpServer::Answer package;
    package.body = std::string(1 << 20, 'z');
    package.contentType = "application/zip";
    server.answer("/package.zip", package);
    TempDir project;
    project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    project.write("src/update/UpdateApp.lua",
                  "cc.Director:getInstance():runWithScene(cc.Scene:create())\n"
                  "updater = c_update.Updater:new()\n"
                  "updater:registerScriptHandler(function(event, value)\n"
                  "  if event == 'error' or event == 'success' then\n"
                  "    io.stderr:write('update ' .. event .. ' ' .. value:getCString() .. '\\n')\n"
                  "    os.exit(0)\n"
                  "  end\n"
                  "end)\n"
                  "updater:update('" + server.url("/package.zip") + "', '" + project.file("package.zip") + "', '" +
                      project.file("storage") + "', true)\n"
                      "return {new = function() return {run = function() end} end}\n");
    const std::string log = project.file("debug.log");
    // As a shell starts it: SIGXFSZ at its default, then `ulimit -f 256`
    // (blocks of 512 or 1024 bytes, by the shell: at most 256 KiB).
    std::signal(SIGXFSZ, SIG_DFL);
    const ChildRun run = runChildProgram(
        {"/bin/sh", "-c", "ulimit -f 256 && exec \"$0\" \"$@\"", ORVANE_PROGRAM, "-workdir", project.path(),
         "-write-debug-log", log},
        {{"ORVANE_WINDOW", "headless"}, {"ORVANE_GL", "none"}, {"SDL_AUDIODRIVER", "dummy"}, {"ORVANE_FRAMES", "600"}},
        {"DISPLAY", "WAYLAND_DISPLAY"}, std::chrono::minutes(1));

    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
        << "status " << run.status << (WIFSIGNALED(run.status) ? ", signal " + std::to_string(WTERMSIG(run.status)) : "")
        << "\n" << run.output;
    EXPECT_NE(run.output.find("update error 1"), std::string::npos) << run.output;
    std::ostringstream written;
    written << std::ifstream(log).rdbuf();
    EXPECT_NE(written.str().find("cannot write the package file: " + std::string(std::strerror(EFBIG)) + "----"),
              std::string::npos)
        << written.str();
}
