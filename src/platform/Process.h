#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Starts other programs. Arguments always travel as a vector, one element per
// argument; nothing is ever handed to a shell, so blanks or shell characters
// in an argument cannot change what is started.
class ProcessStarter
{
public:
    virtual ~ProcessStarter() = default;
    // Starts `program` (a path, or a bare name looked up in PATH) with the
    // given arguments, without waiting for it. True when the program started.
    virtual bool startDetached(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

// The real back end: posix_spawn in a new session, descriptors above 2 closed
// in the child, the child reaped by a small detached thread.
class SpawnProcessStarter : public ProcessStarter
{
public:
    bool startDetached(const std::string& program, const std::vector<std::string>& arguments) override;
};

// Test back end: remembers every start and answers a chosen result.
class RecordingProcessStarter : public ProcessStarter
{
public:
    struct Start
    {
        std::string program;
        std::vector<std::string> arguments;
    };

    explicit RecordingProcessStarter(bool result = true) : _result(result) {}
    bool startDetached(const std::string& program, const std::vector<std::string>& arguments) override;

    std::vector<Start> starts() const;
    void setResult(bool result);

private:
    mutable std::mutex _mutex;
    bool _result;
    std::vector<Start> _starts;
};

// The process-wide starter (a SpawnProcessStarter unless replaced).
std::shared_ptr<ProcessStarter> processStarter();
// Replaces it; null restores the real back end.
void setProcessStarter(std::shared_ptr<ProcessStarter> starter);

// Ends the process at once with the code, skipping every shutdown step and
// static destructor (output streams are flushed). Tests replace the hook; when
// a replacement returns, so does exitProcessNow.
using ExitHook = std::function<void(int code)>;
void exitProcessNow(int code);
// Empty hook restores the real exit.
void setExitHook(ExitHook hook);

} // namespace platform
