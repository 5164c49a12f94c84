/*
 * Keeps the launch settings, reads them from command-line arguments and writes them out as
 * arguments again. The entry file and the writable folder are stored relative to the work folder
 * behind a macro, and their getters put the real folder back. The setters for these paths and for
 * the work folder rerun normalize, because the stored form depends on the work folder.
 * applyArguments walks the options in order, so a later one overrides an earlier one, and
 * buildArguments produces both the quoted and the unquoted output.
 */
#include "shell/LaunchConfig.h"

#include "shell/FrameSide.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

// Stands for the work folder at the start of a stored path.
const char* const LaunchConfig::kProjectDirMacro = "$(PROJDIR)";

namespace {

const char kSep = '\\';

// A text shorter than the prefix compares as different, so no length check is needed.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Windows form: a drive letter, a leading backslash, or backslashes and no
// slash. Any other path is a Linux one, whose backslashes are part of names.
bool isWindowsForm(const std::string& path)
{
    // The colon decides before any separator is looked at, so "C:/game" counts as Windows form in
    // spite of its slash.
    if (path.size() > 1 && path[1] == ':')
        return true;
    if (!path.empty() && path[0] == kSep)
        return true;
    return path.find('/') == std::string::npos && path.find(kSep) != std::string::npos;
}

// The separator inside a path of the form that `path` has.
char separatorOf(const std::string& path)
{
    return isWindowsForm(path) ? kSep : '/';
}

// Only the separator of the path's own form counts: a Linux path that ends in a backslash does not
// end in a separator.
bool endsWithSeparator(const std::string& path)
{
    return !path.empty() && path.back() == separatorOf(path);
}

// Windows-form paths are stored with backslashes; Linux ones as they are.
void toStoredForm(std::string& path)
{
    if (isWindowsForm(path))
        std::replace(path.begin(), path.end(), '/', kSep);
}

// Splits "<left><sep><right>" at the first separator; false when there is none
// or it is the first character.
bool splitPair(const std::string& value, char sep, int& left, int& right)
{
    const auto pos = value.find(sep);
    if (pos == std::string::npos || pos == 0)
        return false;
    // atoi turns missing or non-numeric text into 0, so "960x" gives 960 and 0 and still returns
    // true. Callers that need positive numbers must test for them.
    left = std::atoi(value.substr(0, pos).c_str());
    right = std::atoi(value.substr(pos + 1).c_str());
    return true;
}

// "a;b;" gives {"a", "b"}; ";a" gives {"", "a"}; a trailing ";" adds nothing.
std::vector<std::string> splitSearchPaths(const std::string& value)
{
    std::vector<std::string> paths;
    std::string::size_type start = 0;
    for (;;)
    {
        const auto pos = value.find(';', start);
        if (pos == std::string::npos)
        {
            if (start < value.size())
                paths.push_back(value.substr(start));
            return paths;
        }
        // An empty piece between two separators is kept: "a;;b" gives "a", "" and "b".
        paths.push_back(value.substr(start, pos - start));
        start = pos + 1;
    }
}

// A path between double quotes; a path ending in a backslash gets one more so
// that the Windows argument parser does not read the closing quote as escaped.
std::string quotePath(const std::string& path)
{
    std::string quoted = "\"" + path;
    if (!path.empty() && path.back() == kSep)
        quoted += kSep;
    quoted += "\"";
    return quoted;
}

// Keeps two significant digits: 0.75 stays "0.75" and 0.666 becomes "0.67".
std::string formatScale(float scale)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2g", static_cast<double>(scale));
    return text;
}

// Fractions are cut off, not rounded: 960.7 and 640 with 'x' give "960x640".
std::string formatIntPair(float a, char sep, float b)
{
    return std::to_string(truncatedSide(a)) + sep + std::to_string(truncatedSide(b));
}

} // namespace

// Brings the initial values into stored form, so that the getters work before any setter has run.
LaunchConfig::LaunchConfig()
{
    normalize();
}

// Accepts both forms whatever the platform. "C:\" is absolute, but "C:" alone is too short and
// counts as relative.
bool LaunchConfig::isAbsolutePath(const std::string& path)
{
    if (path.size() > 2 && path[1] == ':')
        return true;
    return !path.empty() && (path[0] == '/' || path[0] == kSep);
}

// "C:\game\src" becomes "C:/game/src". In a Linux path a backslash belongs to a name and is left
// alone.
std::string LaunchConfig::toNativePath(const std::string& path)
{
    std::string native = path;
    if (isWindowsForm(native))
        std::replace(native.begin(), native.end(), kSep, '/');
    return native;
}

// Joins the macro to the rest of a path in the work folder's form, or with a backslash while no
// work folder is set.
char LaunchConfig::joinSeparator() const
{
    return _workDir.empty() ? kSep : separatorOf(_workDir);
}

// With the work folder "C:\game\" the relative "src/main.lua" is stored as "src\main.lua"; with
// "/home/game/" it keeps its slash.
void LaunchConfig::toStoredForm(std::string& path) const
{
    // A relative path takes the form of the work folder it belongs to.
    const bool windows = isWindowsForm(path) || (!isAbsolutePath(path) && isWindowsForm(_workDir));
    if (windows)
        std::replace(path.begin(), path.end(), '/', kSep);
}

// Afterwards a stored entry or writable path is either absolute or starts with the macro. A second
// run changes nothing, so the setters can call it freely. An empty path becomes the macro and a
// separator, which expands to the work folder.
void LaunchConfig::normalize()
{
    ::toStoredForm(_workDir);
    toStoredForm(_entryFile);
    toStoredForm(_writablePath);
    // The separator must be there before collapse compares prefixes. Without it, "C:\game" would
    // also match "C:\game2\save" and turn a foreign folder into one below the work folder.
    if (!_workDir.empty() && !endsWithSeparator(_workDir))
        _workDir += separatorOf(_workDir);
    if (!_writablePath.empty() && _writablePath.back() != kSep && _writablePath.back() != '/')
        _writablePath += isAbsolutePath(_writablePath) ? separatorOf(_writablePath) : joinSeparator();
    _writablePath = collapse(_writablePath);
    _entryFile = collapse(_entryFile);
}

// With the work folder "C:\game\", the absolute "C:\game\src\main.lua" becomes
// "$(PROJDIR)\src\main.lua", while "D:\save\" stays as it is. The prefix is compared character by
// character, so a difference in case keeps the path absolute.
std::string LaunchConfig::collapse(const std::string& path) const
{
    const std::string macro = kProjectDirMacro;
    if (isAbsolutePath(path))
    {
        if (!_workDir.empty() && startsWith(path, _workDir))
            return macro + joinSeparator() + path.substr(_workDir.size());
        return path;
    }
    // A path that already has the macro is joined afresh, so the separator behind the macro
    // follows a work folder that has changed form.
    if (startsWith(path, macro))
        return macro + joinSeparator() + afterMacro(path);
    return macro + joinSeparator() + path;
}

// The reverse of collapse. The work folder ends in a separator when it is set, so the rest can
// simply be appended: "$(PROJDIR)\src" gives "C:\game\src" for "C:\game\".
std::string LaunchConfig::expand(const std::string& path) const
{
    const std::string macro = kProjectDirMacro;
    if (isAbsolutePath(path))
        return path;
    if (path.empty())
        return _workDir;
    if (startsWith(path, macro))
        return _workDir + afterMacro(path);
    return path;
}

// The path must start with the macro, since its length is cut off unchecked. One separator goes
// too, because both callers supply their own; "$(PROJDIR)" alone leaves "".
std::string LaunchConfig::afterMacro(const std::string& path)
{
    std::string rest = path.substr(std::char_traits<char>::length(kProjectDirMacro));
    if (!rest.empty() && (rest[0] == kSep || rest[0] == '/'))
        rest.erase(0, 1);
    return rest;
}

// Paths stored behind the macro move along with the new folder, and an absolute path that lies
// inside it is collapsed now.
void LaunchConfig::setWorkDir(const std::string& workDir)
{
    _workDir = workDir;
    normalize();
}

void LaunchConfig::setEntryFile(const std::string& entryFile)
{
    _entryFile = entryFile;
    normalize();
}

std::string LaunchConfig::getEntryFile() const
{
    return expand(_entryFile);
}

void LaunchConfig::setWritablePath(const std::string& writablePath)
{
    _writablePath = writablePath;
    normalize();
}

std::string LaunchConfig::getWritablePath() const
{
    return expand(_writablePath);
}

// Unless both sides are above 0, the old size stays as a whole; one good side is not taken over
// alone.
void LaunchConfig::setFrameSize(const cocos2d::Size& frameSize)
{
    if (frameSize.width > 0 && frameSize.height > 0)
        _frameSize = frameSize;
}

void LaunchConfig::setFrameScale(float frameScale)
{
    if (frameScale > 0)
        _frameScale = frameScale;
}

// Swaps the sides only when the height is larger, so repeated calls do not flip the frame back. A
// square frame is left alone.
void LaunchConfig::toLandscape()
{
    if (_frameSize.width < _frameSize.height)
        std::swap(_frameSize.width, _frameSize.height);
}

void LaunchConfig::toPortrait()
{
    if (_frameSize.width > _frameSize.height)
        std::swap(_frameSize.width, _frameSize.height);
}

// A square frame is neither landscape nor portrait.
bool LaunchConfig::isLandscape() const
{
    return _frameSize.width > _frameSize.height;
}

bool LaunchConfig::isPortrait() const
{
    return _frameSize.height > _frameSize.width;
}

// Resolved at each call and not stored, so a work folder set after the log file still counts. With
// no work folder a relative name stays relative.
std::string LaunchConfig::getLogFilePath() const
{
    if (isAbsolutePath(_logFilePath))
        return _logFilePath;
    return _workDir + _logFilePath;
}

// Matches each element against the table by its exact name. Settings change as the walk proceeds,
// so options before a faulty one stay applied. `ignored` may be null; otherwise it receives the
// index and a description of each element that had no effect for want of a match or a usable
// value.
void LaunchConfig::applyArguments(const std::vector<std::string>& args, std::vector<IgnoredArgument>* ignored)
{
    using Flag = std::function<void(LaunchConfig&)>;
    // False when the value changes nothing: it does not parse.
    using Valued = std::function<bool(LaunchConfig&, const std::string&)>;
    struct OptionHandler
    {
        const char* name;
        Flag flag;           // set for options without a value
        Valued valued;       // set for options that take the next element
        const char* form;    // what a valued option's value looks like
    };
    // Each entry sets either `flag` or `valued`, and the walk picks its path by that. Options with
    // an empty flag handler are recognised but change nothing, which keeps them from being noted
    // as unknown.
    static const OptionHandler handlers[] = {
        {"-workdir", nullptr, [](LaunchConfig& c, const std::string& v) { c.setWorkDir(v); return true; }, "<folder>"},
        {"-writable-path", nullptr,
         [](LaunchConfig& c, const std::string& v) { c.setWritablePath(v); return true; }, "<folder>"},
        {"-entry", nullptr, [](LaunchConfig& c, const std::string& v) { c.setEntryFile(v); return true; }, "<file>"},
        {"-landscape", [](LaunchConfig& c) { c.setFrameSize(cocos2d::Size(960, 640)); }, nullptr, nullptr},
        {"-portrait", [](LaunchConfig& c) { c.setFrameSize(cocos2d::Size(640, 960)); }, nullptr, nullptr},
        {"-resolution", nullptr,
         [](LaunchConfig& c, const std::string& v) {
             int width = 0, height = 0;
             // "960x640" passes; "960x" yields a height of 0 and is refused, which puts it among
             // the ignored options.
             if (!splitPair(v, 'x', width, height) || width <= 0 || height <= 0)
                 return false;
             c.setFrameSize(cocos2d::Size(static_cast<float>(width), static_cast<float>(height)));
             return true;
         },
         "<width>x<height>, both above 0"},
        {"-scale", nullptr,
         [](LaunchConfig& c, const std::string& v) {
             // Text that is no number gives 0, which setFrameScale leaves out and the return value
             // reports.
             const float scale = static_cast<float>(std::atof(v.c_str()));
             c.setFrameScale(scale);
             return scale > 0;
         },
         "a number above 0"},
        {"-write-debug-log", nullptr,
         [](LaunchConfig& c, const std::string& v) {
             c.setLogFilePath(v);
             // Naming a log file also switches logging to it on.
             c.setLogToFile(true);
             return true;
         },
         "<file>"},
        {"-console", nullptr,
         [](LaunchConfig& c, const std::string& v) {
             // Any word other than "enable" turns the console off and is not reported.
             c.setShowConsole(v == "enable");
             return true;
         },
         "enable or disable"},
        {"-position", nullptr,
         [](LaunchConfig& c, const std::string& v) {
             // Zero and negative coordinates are accepted here, unlike the sides of a resolution.
             int x = 0, y = 0;
             if (!splitPair(v, ',', x, y))
                 return false;
             c.setWindowOffset(cocos2d::Vec2(static_cast<float>(x), static_cast<float>(y)));
             return true;
         },
         "<x>,<y>"},
        {"-debugger", nullptr,
         [](LaunchConfig& c, const std::string& v) {
             if (v == "codeide")
                 c.setDebuggerKind(kDebuggerCodeIDE);
             else if (v == "studio")
                 c.setDebuggerKind(kDebuggerStudio);
             else
                 return false;
             return true;
         },
         "codeide or studio"},
        {"-app-menu", [](LaunchConfig&) {}, nullptr, nullptr},
        {"-resize-window", [](LaunchConfig&) {}, nullptr, nullptr},
        {"-retina-display", [](LaunchConfig& c) { c.setRetinaDisplay(true); }, nullptr, nullptr},
        {"-port", [](LaunchConfig&) {}, nullptr, nullptr},
        {"-listen", nullptr, [](LaunchConfig& c, const std::string& v) { c.setListenAddress(v); return true; },
         "<address>"},
        {"-search-path", nullptr,
         [](LaunchConfig& c, const std::string& v) {
             c.setSearchPaths(splitSearchPaths(v));
             return true;
         },
         "<folder>;<folder>..."},
    };

    const auto note = [ignored](size_t index, std::string text) {
        if (ignored)
            ignored->push_back({index, std::move(text)});
    };
    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto handler = std::find_if(std::begin(handlers), std::end(handlers),
                                          [&](const OptionHandler& h) { return args[i] == h.name; });
        if (handler == std::end(handlers))
        {
            if (i > 0) // the program path matches nothing by design
                note(i, "the unknown option " + args[i]);
            continue;
        }
        if (handler->flag)
        {
            handler->flag(*this);
            continue;
        }
        if (i + 1 >= args.size())
        {
            note(i, args[i] + " without its value (" + handler->form + ")");
            return; // a value option with nothing after it ends the walk
        }
        // The next element is the value whatever it looks like: after "-entry", even "-console" is
        // taken as the file name.
        ++i;
        if (!handler->valued(*this, args[i]))
            note(i - 1, args[i - 1] + " " + args[i] + ": the value is not " + handler->form);
    }
}

// Writes the options in a fixed order, each only when its bit is in `mask` and its own condition
// holds. The paths come from the getters, so the macro does not appear in the entry and writable
// options.
std::vector<std::string> LaunchConfig::buildArguments(unsigned int mask, bool forCommandLine) const
{
    // The command line quotes the folders and files and keeps their stored
    // separators; the argument vector gives them in native form, unquoted.
    // Search paths are written as they were given.
    const auto path = [forCommandLine](const std::string& p) { return forCommandLine ? quotePath(p) : toNativePath(p); };
    const auto searchPath = [forCommandLine](const std::string& p) { return forCommandLine ? quotePath(p) : p; };
    std::vector<std::string> args;
    const auto add = [&](unsigned int bit, bool condition, std::initializer_list<std::string> values) {
        if ((mask & bit) && condition)
            args.insert(args.end(), values);
    };

    const std::string entry = getEntryFile();
    const std::string writable = getWritablePath();
    const std::string logFile = forCommandLine ? getLogFilePath() : toNativePath(getLogFilePath());
    std::string searchPaths;
    for (const auto& p : _searchPaths)
        searchPaths += searchPath(p) + ";";
    // Drops the last ";", so "a" and "b" give "a;b", or "a";"b" with each folder quoted on its own
    // for the command line.
    if (!searchPaths.empty())
        searchPaths.pop_back();

    add(kOptionWorkDir, !_workDir.empty(), {"-workdir", path(_workDir)});
    add(kOptionEntry, !entry.empty(), {"-entry", path(entry)});
    add(kOptionWritablePath, !writable.empty(), {"-writable-path", path(writable)});
    add(kOptionResolution, true, {"-resolution", formatIntPair(_frameSize.width, 'x', _frameSize.height)});
    // A scale of 1 or more is left out; 0.5 gives "-scale" and "0.5".
    add(kOptionScale, _frameScale < 1.0f, {"-scale", formatScale(_frameScale)});
    add(kOptionWriteDebugLog, _logToFile, {"-write-debug-log", logFile});
    add(kOptionConsole, true, {"-console", _showConsole ? "enable" : "disable"});
    add(kOptionPosition, _windowOffset.x != 0 && _windowOffset.y != 0,
        {"-position", formatIntPair(_windowOffset.x, ',', _windowOffset.y)});
    add(kOptionDebugger, _debuggerKind == kDebuggerCodeIDE || _debuggerKind == kDebuggerStudio,
        {"-debugger", _debuggerKind == kDebuggerCodeIDE ? "codeide" : "studio"});
    add(kOptionListen, !_listenAddress.empty(), {"-listen", _listenAddress});
    add(kOptionSearchPath, !_searchPaths.empty(), {"-search-path", searchPaths});
    return args;
}

std::vector<std::string> LaunchConfig::buildArgumentList(unsigned int mask) const
{
    return buildArguments(mask, true);
}

// Option and value are separate elements, the layout that applyArguments walks.
std::vector<std::string> LaunchConfig::buildArgumentVector(unsigned int mask) const
{
    return buildArguments(mask, false);
}

std::string LaunchConfig::buildCommandLine(unsigned int mask) const
{
    std::string line;
    for (const auto& arg : buildArgumentList(mask))
        line += " " + arg;
    // Each argument was added with a space before it, so the first one is cut off here. With no
    // arguments the line is empty and the result is "".
    const auto first = line.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : line.substr(first);
}
