// The launcher's download on untrusted replies, fed as libcurl hands them
// over: status lines and header fields (Content-Length, Content-Range,
// Location, interim replies), then the body. The first byte sets the part
// of the file already there (a resumed download asks for the rest) and the
// size of the body's pieces; the text up to the first empty line is the
// header, the rest the body.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/InetFile.h"
#include "support/fuzz/FuzzSupport.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CInetFile& job = *new CInetFile();
    if (size == 0 || size > 65536)
        return 0;
    const int resumeOffset = data[0] % 8;
    const size_t pieceSize = 1 + data[0] / 8;
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::string> headerLines;
    size_t at = 0;
    while (at < reply.size()) {
        const size_t end = reply.find('\n', at);
        const std::string line = reply.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        at = end == std::string::npos ? reply.size() : end + 1;
        headerLines.push_back(line);
        if (line == "\r\n" || line == "\n")
            break;
    }
    const std::string body = reply.substr(at);
    std::vector<std::string> bodyPieces;
    for (size_t piece = 0; piece < body.size(); piece += pieceSize)
        bodyPieces.push_back(body.substr(piece, pieceSize));

    job.m_strLocalPath = fuzz_support::ScratchFolder() + "/installer";
    job.m_nResumeOffset = resumeOffset;
    job.m_nPosition = 0;
    job.m_nTotal = 0;
    job.m_nHttpCode = 0;
    const std::string target = job.GetTargetPath();
    const std::string kept(size_t(resumeOffset), 'k');
    std::ofstream(target, std::ios::binary | std::ios::trunc) << kept;

    const int status = job.ReceiveReply(headerLines, bodyPieces);
    if (status == CInetFile::kStatusComplete) {
        // A finished download holds the body, after the kept part when the
        // reply continued it, and nothing else.
        const bool continued = job.m_nHttpCode == 206 && resumeOffset != 0;
        const std::string expected = (continued ? kept : std::string()) + body;
        if (job.m_nHttpCode != 200 && job.m_nHttpCode != 206)
            fuzz_support::Fail("a download ended complete on a status other than 200 or 206");
        if (ReadFile(target) != expected || job.m_nPosition != static_cast<int>(expected.size()))
            fuzz_support::Fail("a complete download does not hold exactly the body");
    }
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    return 0;
}
