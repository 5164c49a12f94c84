// The validator kept beside a partial download, read when the download is
// resumed, on untrusted bytes: it is taken whole or not at all, and what is
// taken never breaks the request header it goes into. Then a partial reply
// naming the input as its version is appended only when it names the kept one.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/InetFile.h"
#include "launcher/WendrelTexts.h"
#include "support/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CInetFile& job = *new CInetFile();
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    job.m_strLocalPath = fuzz_support::ScratchFolder() + "/installer";
    const std::string path = job.GetValidatorPath();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;

    const std::string validator = ReadKeptValidator(path);
    if (!validator.empty() && validator != text)
        fuzz_support::Fail("a validator was taken that is not the kept one");
    const std::string header = FormatText(WendrelText::kIfRangeHeaderFormat, validator.c_str());
    if (header.find_first_of("\r\n", 0) != std::string::npos || header.find('\0') != std::string::npos)
        fuzz_support::Fail("a validator breaks the request header");

    // The partial file "kkk" kept under the validator; the reply names the input.
    const std::string target = job.GetTargetPath();
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "kkk";
    job.m_nResumeOffset = 3;
    job.m_nPosition = 0;
    job.m_nTotal = 0;
    job.m_nHttpCode = 0;
    job.m_strResumeValidator = validator;
    std::string named = text.substr(0, text.find_first_of("\r\n"));
    const std::vector<std::string> headers = {"HTTP/1.1 206 Partial Content\r\n", "Content-Range: bytes 3-5/6\r\n",
                                              (size > 0 && (data[0] & 1) ? "ETag: " : "Last-Modified: ") + named +
                                                  "\r\n",
                                              "Content-Length: 3\r\n", "\r\n"};
    const int status = job.ReceiveReply(headers, {"abc"});
    if (status == CInetFile::kStatusComplete && job.m_nHttpCode == 206) {
        std::ifstream in(target, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (content != "kkkabc")
            fuzz_support::Fail("a continued download does not hold the kept part and the rest");
    }
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    std::filesystem::remove(path, ignored);
    return 0;
}
