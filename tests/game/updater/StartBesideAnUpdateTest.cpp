// The program's start, run for real, beside another process's update of a
// folder next to one a killed merge left in two versions.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "files/FolderTransaction.h"
#include "support/ChildProgram.h"
#include "support/PausedUpdate.h"
#include "support/TempDir.h"

// A merge of `d/w2` killed after its first file moved in, and another
// process's update of `d/w0` beside it standing half-way (it holds its share
// of `d`'s lock): the program's start says it waits for that update, mends
// `w2` once it ends and says what it did, and the game's first script reads
// `w2` in one version.
TEST(StartBesideAnUpdateTest, TheProgramMendsAKilledMergeOnceTheUpdateBesideEndsBeforeItsScriptsRead)
{
    TempDir temp;
    TempDir project;
    const std::string w2 = temp.file("d/w2");
    const std::string record = project.file(files::kStorageRecordFileName);
    for (const char* name : {"a.lua", "b.lua", "v"}) {
        temp.write(std::string("d/w2/") + name, "1");
        temp.write(std::string("w2-in/") + name, "2");
    }
    temp.write("d/w0/a", "old");
    paused_update::PausedUpdate cut;
    ASSERT_TRUE(cut.merge(temp.file("w2-in"), w2, "", record));
    EXPECT_EQ(cut.finish(true), -1) << "killed after its first file moved in";
    paused_update::PausedUpdate sibling;
    ASSERT_TRUE(sibling.replace(temp.file("d/w0"), record));

    project.write("config.json", "{\"init_cfg\":{\"name\":\"fixture\",\"width\":480,\"height\":320}}");
    project.write("src/update/UpdateApp.lua",
                  "local seen = {}\n"
                  "for _, name in ipairs({'a.lua', 'b.lua', 'v'}) do\n"
                  "  local file = io.open('" + w2 + "/' .. name, 'rb')\n"
                  "  seen[#seen + 1] = file and file:read('*a') or '-'\n"
                  "  if file then file:close() end\n"
                  "end\n"
                  "release_print('seen ' .. table.concat(seen, ' '))\n"
                  "return {new = function() return {run = function() end} end}\n");
    ChildProgram program({ORVANE_PROGRAM, "-workdir", project.path()},
                         {{"ORVANE_WINDOW", "headless"},
                          {"ORVANE_GL", "none"},
                          {"SDL_AUDIODRIVER", "dummy"},
                          {"ORVANE_VIRTUAL_TIME", "1"},
                          {"ORVANE_FRAMES", "2"},
                          {"ORVANE_CONSOLE", "shown"}},
                         {"DISPLAY", "WAYLAND_DISPLAY"});
    const std::string resolved = std::filesystem::weakly_canonical(w2).string();
    const bool toldWaiting = program.readUntil("-----Updater: waiting for an update beside " + resolved +
                                                   " to finish, to mend a merge cut short there----",
                                               std::chrono::seconds(60));
    EXPECT_EQ(sibling.finish(false), 0);
    const ChildRun& run = program.finish(std::chrono::seconds(60));

    EXPECT_TRUE(toldWaiting) << run.output;
    ASSERT_EQ(run.exitCode(), 0) << run.output;
    EXPECT_NE(run.output.find("[LUA-print] seen 1 1 1\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("-----Updater: undid the merge cut short in "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("could not be mended"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("-----Updater: cannot"), std::string::npos) << run.output;
}
