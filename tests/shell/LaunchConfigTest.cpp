/*
 * Checks how LaunchConfig reads launch options, stores paths relative to the work folder and
 * writes its state back as text or as an argument list. Most tests send options through configFrom
 * and then look at the getters or at the rebuilt options. The stored getters keep the $(PROJDIR)
 * placeholder where the plain ones expand it, so both forms are compared. Refused values leave the
 * earlier setting alone, which is why the defaults, such as a 960x640 frame and scale 1, turn up
 * in so many expectations.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/LaunchConfig.h"

using cocos2d::Size;
using cocos2d::Vec2;

namespace {

// Builds a config the way a program start would, with the program's path ahead of the options. The
// list is taken by value because that path is inserted into it.
LaunchConfig configFrom(std::vector<std::string> options)
{
    options.insert(options.begin(), "/opt/orvane/Orvane");
    LaunchConfig config;
    config.applyArguments(options);
    return config;
}

} // namespace

TEST(LaunchConfigTest, DefaultsWriteBackTheShortestCommandLine)
{
    LaunchConfig config;
    EXPECT_EQ(config.getWorkDir(), "");
    // Without a work folder the placeholder ends in a backslash; a Linux work folder turns that
    // into a slash, as the path cases below show.
    EXPECT_EQ(config.getStoredEntryFile(), "$(PROJDIR)\\");
    EXPECT_EQ(config.getStoredWritablePath(), "$(PROJDIR)\\");
    EXPECT_EQ(config.getFrameSize(), Size(960, 640));
    EXPECT_FLOAT_EQ(config.getFrameScale(), 1.0f);
    EXPECT_TRUE(config.isShowConsole());
    EXPECT_FALSE(config.isLogToFile());
    EXPECT_EQ(config.getLogFilePath(), "debug.log");
    EXPECT_EQ(config.getConsolePort(), 6010);
    EXPECT_EQ(config.getUploadPort(), 6020);
    // Resolution and console are written even at their defaults, while the default scale, log path
    // and ports leave no trace.
    EXPECT_EQ(config.buildCommandLine(), "-resolution 960x640 -console enable");
    // A mask of zero selects no option, so not even those two appear.
    EXPECT_EQ(config.buildCommandLine(0), "");
}

TEST(LaunchConfigTest, PathOptionsAreStoredCollapsedAndReadBackExpanded)
{
    struct Case
    {
        // The rows fill these fields by position: the work folder first, then the stored and the
        // expanded form of the entry, then the same pair for the writable path.
        std::vector<std::string> options;
        std::string workDir, storedEntry, entry, storedWritable, writable;
    };
    const Case cases[] = {
        {{"-workdir", "D:/proj"}, "D:\\proj\\", "$(PROJDIR)\\", "D:\\proj\\", "$(PROJDIR)\\", "D:\\proj\\"},
        {{"-workdir", "D:/proj", "-entry", "src/main.lua"},
         "D:\\proj\\", "$(PROJDIR)\\src\\main.lua", "D:\\proj\\src\\main.lua", "$(PROJDIR)\\", "D:\\proj\\"},
        {{"-workdir", "D:\\proj\\", "-entry", "D:\\proj\\x.lua"},
         "D:\\proj\\", "$(PROJDIR)\\x.lua", "D:\\proj\\x.lua", "$(PROJDIR)\\", "D:\\proj\\"},
        {{"-workdir", "D:\\proj\\", "-entry", "E:\\other\\x.lua"},
         "D:\\proj\\", "E:\\other\\x.lua", "E:\\other\\x.lua", "$(PROJDIR)\\", "D:\\proj\\"},
        // An absolute entry given before the work folder is collapsed once the folder is known.
        {{"-entry", "D:/proj/x.lua", "-workdir", "D:/proj"},
         "D:\\proj\\", "$(PROJDIR)\\x.lua", "D:\\proj\\x.lua", "$(PROJDIR)\\", "D:\\proj\\"},
        {{"-workdir", "D:/proj", "-writable-path", "D:/proj/save"},
         "D:\\proj\\", "$(PROJDIR)\\", "D:\\proj\\", "$(PROJDIR)\\save\\", "D:\\proj\\save\\"},
        {{"-workdir", "D:/proj", "-writable-path", "C:/data"},
         "D:\\proj\\", "$(PROJDIR)\\", "D:\\proj\\", "C:\\data\\", "C:\\data\\"},
        // Linux folders: a leading slash makes the path absolute; they keep
        // their form, a backslash being part of a name.
        {{"-workdir", "/home/u/proj", "-entry", "/home/u/proj/src/main.lua"},
         "/home/u/proj/", "$(PROJDIR)/src/main.lua", "/home/u/proj/src/main.lua", "$(PROJDIR)/", "/home/u/proj/"},
        {{"-workdir", "/home/u/proj", "-writable-path", "/var/tmp/game"},
         "/home/u/proj/", "$(PROJDIR)/", "/home/u/proj/", "/var/tmp/game/", "/var/tmp/game/"},
        {{"-workdir", "/home/u/a\\b", "-entry", "src/x\\y.lua", "-writable-path", "/tmp/w\\v"},
         "/home/u/a\\b/", "$(PROJDIR)/src/x\\y.lua", "/home/u/a\\b/src/x\\y.lua", "/tmp/w\\v/", "/tmp/w\\v/"},
    };
    for (const auto& c : cases)
    {
        // Names the failing row by its options, since the expectations below are shared by all
        // rows.
        SCOPED_TRACE(testing::PrintToString(c.options));
        const LaunchConfig config = configFrom(c.options);
        EXPECT_EQ(config.getWorkDir(), c.workDir);
        EXPECT_EQ(config.getStoredEntryFile(), c.storedEntry);
        EXPECT_EQ(config.getEntryFile(), c.entry);
        EXPECT_EQ(config.getStoredWritablePath(), c.storedWritable);
        EXPECT_EQ(config.getWritablePath(), c.writable);
    }
}

TEST(LaunchConfigTest, NativePathTurnsStoredSeparatorsIntoSlashes)
{
    // A path that starts with a slash is already in native form, so the conversion has to leave it
    // as it is.
    const LaunchConfig config = configFrom({"-workdir", "/home/u/proj", "-entry", "src/main.lua"});
    EXPECT_EQ(LaunchConfig::toNativePath(config.getWorkDir()), "/home/u/proj/");
    EXPECT_EQ(LaunchConfig::toNativePath(config.getEntryFile()), "/home/u/proj/src/main.lua");
    // Only Windows-form paths are converted.
    EXPECT_EQ(LaunchConfig::toNativePath("D:\\proj\\x.lua"), "D:/proj/x.lua");
    // A leading backslash marks the Windows form even without a drive letter, so each backslash is
    // turned.
    EXPECT_EQ(LaunchConfig::toNativePath("\\home\\u\\proj\\"), "/home/u/proj/");
    // Here the backslash belongs to the folder name a\b. Turning it into a slash would point at
    // another folder, so both the conversion and the argument list must keep it.
    const LaunchConfig backslashed = configFrom({"-workdir", "/tmp/a\\b/proj"});
    EXPECT_EQ(LaunchConfig::toNativePath(backslashed.getWorkDir()), "/tmp/a\\b/proj/");
    EXPECT_EQ(backslashed.buildArgumentVector(LaunchConfig::kOptionWorkDir),
              (std::vector<std::string>{"-workdir", "/tmp/a\\b/proj/"}));
}

TEST(LaunchConfigTest, AbsolutePathRules)
{
    // A drive needs at least one character after the colon, which need not be a separator: D: is
    // refused and C:x accepted. One leading slash or backslash is enough by itself. The
    // placeholder form counts as relative although it stands for a full path.
    const std::pair<std::string, bool> cases[] = {
        {"D:\\proj", true}, {"D:", false}, {"C:x", true}, {"/home", true}, {"\\home", true},
        {"src\\main.lua", false}, {"", false}, {"$(PROJDIR)\\x", false},
    };
    for (const auto& [path, absolute] : cases)
        EXPECT_EQ(LaunchConfig::isAbsolutePath(path), absolute) << path;
}

TEST(LaunchConfigTest, ValueOptionsWithGoodAndBadValues)
{
    struct Case
    {
        // Each row brings its own check, because the options touch different getters.
        std::vector<std::string> options;
        std::function<void(const LaunchConfig&)> check;
    };
    // A size needs two positive numbers around an x: 0x720 fails on its width, while 800x600x3 is
    // read as 800x600 and the rest ignored. For the console, the exact word enable turns it on and
    // the other words tried turn it off. A position may start with 0 but not with an empty part.
    // An unknown debugger name keeps the kind set before it, hence 3 after studio and vscode. In a
    // search path list a closing semicolon adds no entry, but an empty part at the start or in the
    // middle is kept.
    const Case cases[] = {
        {{"-resolution", "1280x720"}, [](auto& c) { EXPECT_EQ(c.getFrameSize(), Size(1280, 720)); }},
        {{"-resolution", "x720"}, [](auto& c) { EXPECT_EQ(c.getFrameSize(), Size(960, 640)); }},
        {{"-resolution", "1280"}, [](auto& c) { EXPECT_EQ(c.getFrameSize(), Size(960, 640)); }},
        {{"-resolution", "0x720"}, [](auto& c) { EXPECT_EQ(c.getFrameSize(), Size(960, 640)); }},
        {{"-resolution", "800x600x3"}, [](auto& c) { EXPECT_EQ(c.getFrameSize(), Size(800, 600)); }},
        {{"-landscape"}, [](auto& c) { EXPECT_EQ(c.getFrameSize(), Size(960, 640)); }},
        {{"-portrait"}, [](auto& c) { EXPECT_EQ(c.getFrameSize(), Size(640, 960)); }},
        {{"-scale", "0.5"}, [](auto& c) { EXPECT_FLOAT_EQ(c.getFrameScale(), 0.5f); }},
        {{"-scale", "1.5"}, [](auto& c) { EXPECT_FLOAT_EQ(c.getFrameScale(), 1.5f); }},
        {{"-scale", "0"}, [](auto& c) { EXPECT_FLOAT_EQ(c.getFrameScale(), 1.0f); }},
        {{"-scale", "-1"}, [](auto& c) { EXPECT_FLOAT_EQ(c.getFrameScale(), 1.0f); }},
        {{"-scale", "abc"}, [](auto& c) { EXPECT_FLOAT_EQ(c.getFrameScale(), 1.0f); }},
        {{"-write-debug-log", "run.log"},
         [](auto& c) {
             // With no work folder given, a relative log name is returned as it came; the next row
             // shows it joined to the folder.
             EXPECT_TRUE(c.isLogToFile());
             EXPECT_EQ(c.getLogFilePath(), "run.log");
         }},
        {{"-workdir", "D:/proj", "-write-debug-log", "run.log"},
         [](auto& c) { EXPECT_EQ(c.getLogFilePath(), "D:\\proj\\run.log"); }},
        {{"-workdir", "D:/proj", "-write-debug-log", "/tmp/run.log"},
         [](auto& c) { EXPECT_EQ(c.getLogFilePath(), "/tmp/run.log"); }},
        {{"-console", "enable"}, [](auto& c) { EXPECT_TRUE(c.isShowConsole()); }},
        {{"-console", "Enable"}, [](auto& c) { EXPECT_FALSE(c.isShowConsole()); }},
        {{"-console", "disable"}, [](auto& c) { EXPECT_FALSE(c.isShowConsole()); }},
        {{"-position", "300,200"}, [](auto& c) { EXPECT_EQ(c.getWindowOffset(), Vec2(300, 200)); }},
        {{"-position", "0,300"}, [](auto& c) { EXPECT_EQ(c.getWindowOffset(), Vec2(0, 300)); }},
        {{"-position", ",300"}, [](auto& c) { EXPECT_EQ(c.getWindowOffset(), Vec2(0, 0)); }},
        {{"-position", "300"}, [](auto& c) { EXPECT_EQ(c.getWindowOffset(), Vec2(0, 0)); }},
        {{"-debugger", "codeide"}, [](auto& c) { EXPECT_EQ(c.getDebuggerKind(), 2); }},
        {{"-debugger", "studio"}, [](auto& c) { EXPECT_EQ(c.getDebuggerKind(), 3); }},
        {{"-debugger", "studio", "-debugger", "vscode"}, [](auto& c) { EXPECT_EQ(c.getDebuggerKind(), 3); }},
        {{"-retina-display"}, [](auto& c) { EXPECT_TRUE(c.isRetinaDisplay()); }},
        {{"-listen", "127.0.0.1:6010"}, [](auto& c) { EXPECT_EQ(c.getListenAddress(), "127.0.0.1:6010"); }},
        {{"-search-path", "a;b;"},
         [](auto& c) { EXPECT_EQ(c.getSearchPaths(), (std::vector<std::string>{"a", "b"})); }},
        {{"-search-path", "a;;b"},
         [](auto& c) { EXPECT_EQ(c.getSearchPaths(), (std::vector<std::string>{"a", "", "b"})); }},
        {{"-search-path", ";a"},
         [](auto& c) { EXPECT_EQ(c.getSearchPaths(), (std::vector<std::string>{"", "a"})); }},
        {{"-search-path", "x", "-search-path", "y"},
         [](auto& c) { EXPECT_EQ(c.getSearchPaths(), (std::vector<std::string>{"y"})); }},
        // Flags that are accepted and do nothing; "-port" takes no value, so
        // the number after it is an ordinary (unknown) element.
        {{"-app-menu", "-resize-window", "-port", "6010", "-scale", "0.5"},
         [](auto& c) {
             // The scale is still read, so the walk goes on past an element it does not know.
             EXPECT_FLOAT_EQ(c.getFrameScale(), 0.5f);
             EXPECT_EQ(c.getConsolePort(), 6010);
         }},
        // Names are compared whole and case-sensitively.
        {{"-Scale", "0.5", "-scale0.5", "--scale", "0.5"},
         [](auto& c) { EXPECT_FLOAT_EQ(c.getFrameScale(), 1.0f); }},
        // An option's value is consumed even when it looks like an option.
        {{"-listen", "-retina-display"},
         [](auto& c) {
             // The flag's text has become the address, so the flag itself must stay off.
             EXPECT_EQ(c.getListenAddress(), "-retina-display");
             EXPECT_FALSE(c.isRetinaDisplay());
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.options));
        c.check(configFrom(c.options));
    }
}

TEST(LaunchConfigTest, ValueOptionAsLastElementEndsTheWalk)
{
    // None of these options has a value after it. The walk must stop there without reading past
    // the end of the list and without changing the setting.
    for (const char* option : {"-debugger", "-workdir", "-resolution", "-search-path", "-console"})
    {
        SCOPED_TRACE(option);
        // The flag in front shows that options before the incomplete one still take effect.
        const LaunchConfig config = configFrom({"-retina-display", option});
        EXPECT_TRUE(config.isRetinaDisplay());
        LaunchConfig defaults;
        defaults.setRetinaDisplay(true);
        // Comparing whole command lines shows at once that the work folder, size, search paths and
        // console kept their defaults.
        EXPECT_EQ(config.buildCommandLine(), defaults.buildCommandLine());
        EXPECT_EQ(config.getDebuggerKind(), 0);
    }
}

TEST(LaunchConfigTest, ProgramPathInFirstElementMatchesNoOption)
{
    LaunchConfig config;
    // There is no program path here, and the option in its place is still applied: the walk starts
    // at the first element and relies on a real program path matching no option name.
    config.applyArguments({"-portrait"});
    EXPECT_EQ(config.getFrameSize(), Size(640, 960));
    // An empty list is accepted and resets nothing, so settings from an earlier call stay.
    config.applyArguments({});
    EXPECT_EQ(config.getFrameSize(), Size(640, 960));
}

TEST(LaunchConfigTest, FrameSettersRejectNonPositiveValues)
{
    LaunchConfig config;
    // One bad side refuses the whole size: the valid 100 is not taken over in either call.
    config.setFrameSize(Size(0, 100));
    config.setFrameSize(Size(100, -1));
    EXPECT_EQ(config.getFrameSize(), Size(960, 640));
    config.setFrameScale(0);
    EXPECT_FLOAT_EQ(config.getFrameScale(), 1.0f);
}

TEST(LaunchConfigTest, OrientationSwapsOnlyWhenNeeded)
{
    LaunchConfig config;
    EXPECT_TRUE(config.isLandscape());
    // The frame is already wider than high, so a swap here would wrongly make it 640x960.
    config.toLandscape();
    EXPECT_EQ(config.getFrameSize(), Size(960, 640));
    config.toPortrait();
    EXPECT_EQ(config.getFrameSize(), Size(640, 960));
    EXPECT_TRUE(config.isPortrait());
    // Repeating the call must not swap the sides back.
    config.toPortrait();
    EXPECT_EQ(config.getFrameSize(), Size(640, 960));
    // Equal sides are neither orientation, so code that asks one question cannot take a false
    // answer to mean the other.
    config.setFrameSize(Size(500, 500));
    EXPECT_FALSE(config.isLandscape());
    EXPECT_FALSE(config.isPortrait());
}

TEST(LaunchConfigTest, CommandLineWritesOptionsInFixedOrder)
{
    struct Case
    {
        // Each row is parsed and then written with the default mask, so the texts show both what
        // is kept and what is left out.
        std::vector<std::string> options;
        std::string commandLine;
    };
    const Case cases[] = {
        {{}, "-resolution 960x640 -console enable"},
        {{"-workdir", "D:/proj"},
         "-workdir \"D:\\proj\\\\\" -entry \"D:\\proj\\\\\" -writable-path \"D:\\proj\\\\\" "
         "-resolution 960x640 -console enable"},
        {{"-workdir", "D:/proj", "-entry", "src/main.lua"},
         "-workdir \"D:\\proj\\\\\" -entry \"D:\\proj\\src\\main.lua\" -writable-path \"D:\\proj\\\\\" "
         "-resolution 960x640 -console enable"},
        {{"-scale", "0.5"}, "-resolution 960x640 -scale 0.5 -console enable"},
        {{"-scale", "0.75"}, "-resolution 960x640 -scale 0.75 -console enable"},
        {{"-scale", "0.333"}, "-resolution 960x640 -scale 0.33 -console enable"},
        {{"-scale", "1.5"}, "-resolution 960x640 -console enable"},
        {{"-write-debug-log", "run.log"}, "-resolution 960x640 -write-debug-log run.log -console enable"},
        {{"-console", "off"}, "-resolution 960x640 -console disable"},
        {{"-position", "300,200"}, "-resolution 960x640 -console enable -position 300,200"},
        {{"-position", "0,300"}, "-resolution 960x640 -console enable"},
        {{"-debugger", "codeide"}, "-resolution 960x640 -console enable -debugger codeide"},
        {{"-debugger", "studio"}, "-resolution 960x640 -console enable -debugger studio"},
        {{"-listen", "0.0.0.0"}, "-resolution 960x640 -console enable -listen 0.0.0.0"},
        {{"-search-path", "a;b;"}, "-resolution 960x640 -console enable -search-path \"a\";\"b\""},
        {{"-resolution", "1280x720", "-retina-display", "-port"}, "-resolution 1280x720 -console enable"},
        // INT_MAX becomes 2^31 as a float: written back clamped, not cast out of range.
        {{"-resolution", "2147483647x2147483647", "-position", "2147483647,-2147483648"},
         "-resolution 2147483647x2147483647 -console enable -position 2147483647,-2147483648"},
        {{"-search-path", "D:\\x\\;y", "-listen", "h", "-debugger", "studio", "-position", "1,2", "-console",
          "no", "-write-debug-log", "E:\\l.txt", "-scale", "0.25", "-resolution", "100x50"},
         "-resolution 100x50 -scale 0.25 -write-debug-log E:\\l.txt -console disable -position 1,2 "
         "-debugger studio -listen h -search-path \"D:\\x\\\\\";\"y\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.options));
        // The config is a temporary that lives until the comparison is done.
        EXPECT_EQ(configFrom(c.options).buildCommandLine(), c.commandLine);
    }
}

TEST(LaunchConfigTest, MaskSelectsOptions)
{
    const LaunchConfig config =
        configFrom({"-workdir", "D:/proj", "-scale", "0.5", "-debugger", "codeide", "-search-path", "a"});
    // The work folder's bit does not bring entry and writable path along; each has to be asked
    // for.
    EXPECT_EQ(config.buildCommandLine(LaunchConfig::kOptionWorkDir), "-workdir \"D:\\proj\\\\\"");
    // Bits combine with a bitwise or, and the output follows the fixed order.
    EXPECT_EQ(config.buildCommandLine(LaunchConfig::kOptionScale | LaunchConfig::kOptionDebugger),
              "-scale 0.5 -debugger codeide");
    // Bits 0x4 and 0x80 add nothing.
    EXPECT_EQ(config.buildCommandLine(0x4 | 0x80), "");
    // The list form splits name and value but keeps the quotes around a path, unlike the argument
    // vector in the next test.
    EXPECT_EQ(config.buildArgumentList(LaunchConfig::kOptionSearchPath),
              (std::vector<std::string>{"-search-path", "\"a\""}));
}

TEST(LaunchConfigTest, ArgumentVectorIsQuoteFreeAndReadsBackToTheSameConfig)
{
    // The spaces in the folder and in a search path are deliberate: without quotes, each value has
    // to survive as one element.
    const LaunchConfig config =
        configFrom({"-workdir", "/home/u/my proj", "-entry", "src/main.lua", "-writable-path", "/var/tmp/w",
                    "-resolution", "640x960", "-scale", "0.5", "-write-debug-log", "log.txt", "-console",
                    "disable", "-position", "10,20", "-debugger", "studio", "-listen", "1.2.3.4", "-search-path",
                    "a b;c"});
    // Paths come out expanded, so log.txt turns into /home/u/my proj/log.txt and no placeholder
    // reaches the receiving program.
    const std::vector<std::string> argv = config.buildArgumentVector();
    EXPECT_EQ(argv, (std::vector<std::string>{
                        "-workdir", "/home/u/my proj/", "-entry", "/home/u/my proj/src/main.lua",
                        "-writable-path", "/var/tmp/w/", "-resolution", "640x960", "-scale", "0.5",
                        "-write-debug-log", "/home/u/my proj/log.txt", "-console", "disable", "-position",
                        "10,20", "-debugger", "studio", "-listen", "1.2.3.4", "-search-path", "a b;c"}));

    // The vector holds no program path, so configFrom can put one in front as usual.
    const LaunchConfig again = configFrom(argv);
    // Writing the reread config must give the same vector, which would fail if a path were
    // expanded twice or gained another closing separator.
    EXPECT_EQ(again.buildArgumentVector(), argv);
    EXPECT_EQ(LaunchConfig::toNativePath(again.getLogFilePath()), "/home/u/my proj/log.txt");
    // The entry went out as an absolute path and is collapsed again on reading, because it lies
    // inside the work folder.
    EXPECT_EQ(again.getStoredEntryFile(), "$(PROJDIR)/src/main.lua");

    // Search paths go out as they were given.
    EXPECT_EQ(configFrom({"-search-path", "D:\\x\\;y"}).buildArgumentVector(LaunchConfig::kOptionSearchPath),
              (std::vector<std::string>{"-search-path", "D:\\x\\;y"}));
}
