#pragma once

// Runs game scripts as a project's entry through the real program, headless,
// from a copy of its own (so that Setting.ini, kept beside the program, is
// the test's). A script reports results with `report(key, value)`.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "support/ChildProgram.h"
#include "support/TempDir.h"

class ScriptGuideTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        program = programFolder.file("Orvane");
        std::filesystem::copy_file(ORVANE_PROGRAM, program);
        project.write("config.json", "{\"init_cfg\":{\"name\":\"guide\",\"width\":480,\"height\":320}}");
    }

    // Runs `script` for `frames` frames that follow each other without waiting.
    ChildRun run(const std::string& script, int frames = 30)
    {
        return finish(*launch(script, frames, true));
    }

    // Starts `script` with frames a sixtieth of a second apart, for a script
    // that waits on a peer: it ends the program itself when done
    // (`cc.Director:getInstance():endToLua()`); `frames` only bounds a run
    // whose peer never answers.
    std::unique_ptr<ChildProgram> start(const std::string& script, int frames) { return launch(script, frames, false); }

    // Waits for the program's end and reads what its script reported.
    ChildRun finish(ChildProgram& child)
    {
        // A guard against a hang, not a bound: a busy machine running an
        // instrumented build takes minutes over a script of deep trees.
        const ChildRun result = child.finish(std::chrono::minutes(4));
        results.clear();
        std::ifstream in(project.file("results.txt"));
        for (std::string line; std::getline(in, line);) {
            const auto equals = line.find('=');
            if (equals != std::string::npos)
                results[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return result;
    }

    // `told(name)` in a script answers true once the test called tell(name).
    void tell(const std::string& name) { project.write("told-" + name, ""); }

    std::string settingFile() const
    {
        std::ifstream in(programFolder.file("Setting.ini"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempDir programFolder;
    TempDir project;
    std::string program;
    // Input the next runs are given (`ORVANE_INPUT_SCRIPT`): none when empty.
    std::string input;
    std::map<std::string, std::string> results;

private:
    void writeEntry(const std::string& script)
    {
        project.write("src/update/UpdateApp.lua",
                      "local out = assert(io.open('" + project.file("results.txt") + "', 'w'))\n"
                      "function report(key, value) out:write(key, '=', tostring(value), '\\n'); out:flush() end\n"
                      "function told(name)\n"
                      "  local f = io.open('" + project.file("told-") + "' .. name)\n"
                      "  if f then f:close() end\n"
                      "  return f ~= nil\n"
                      "end\n" +
                          script + "\nreturn {new = function() return {run = function() end} end}\n");
    }

    std::unique_ptr<ChildProgram> launch(const std::string& script, int frames, bool virtualTime)
    {
        writeEntry(script);
        ChildProgram::Variables variables{{"ORVANE_WINDOW", "headless"},
                                          {"ORVANE_GL", "none"},
                                          {"SDL_AUDIODRIVER", "dummy"},
                                          {"ORVANE_VIRTUAL_TIME", virtualTime ? "1" : "0"},
                                          {"ORVANE_CONSOLE", "shown"},
                                          {"ORVANE_FRAMES", std::to_string(frames)}};
        if (!input.empty())
            variables.push_back({"ORVANE_INPUT_SCRIPT", project.write("input.txt", input)});
        return std::make_unique<ChildProgram>(std::vector<std::string>{program, "-workdir", project.path()},
                                              variables, std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"},
                                              ChildProgram::Streams::Apart);
    }
};
