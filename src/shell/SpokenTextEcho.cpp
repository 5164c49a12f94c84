/*
 * Sends each text spoken on a handle other than 0 to the output as a UTF-8 line, then passes the
 * GBK text on unchanged.
 */
#include "shell/SpokenTextEcho.h"

#include "platform/Iconv.h"

SpokenTextEcho::SpokenTextEcho(std::shared_ptr<platform::speech::TtsBackend> inner, Output output)
    : _inner(std::move(inner)), _output(std::move(output))
{
}

void SpokenTextEcho::speakInterrupting(TTS_HANDLE handle, const std::string& gbk)
{
    if (handle != 0)
        echo(gbk);
    _inner->speakInterrupting(handle, gbk);
}

void SpokenTextEcho::speakQueued(TTS_HANDLE handle, const std::string& gbk)
{
    if (handle != 0)
        echo(gbk);
    _inner->speakQueued(handle, gbk);
}

void SpokenTextEcho::echo(const std::string& gbk)
{
    const std::string line = "[speech] " + platform::gbkToUtf8(gbk);
    if (_output) {
        _output(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Flushed line by line, so a reader on a pipe sees the text before the buffer fills.
    std::fflush(stdout);
}
