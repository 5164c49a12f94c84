#include "launcher/InetFile.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "curl/CurlTransfers.h"
#include "files/AtomicFileWrite.h"
#include "files/Interrupted.h"
#include "launcher/InstallerFiles.h"
#include "launcher/WendrelTexts.h"

namespace {

constexpr size_t kBlockSize = 1024;
constexpr size_t kFileBufferSize = 256 * 1024;
constexpr long kReceiveBufferSize = 256 * 1024;
constexpr long long kMaxFileSize = 2147483647LL;  // sizes are signed 32-bit
constexpr int kDefaultTimeoutSeconds = 60;
constexpr long kMaxRedirects = 10;
constexpr char kValidatorSuffix[] = ".validator";
constexpr size_t kMaxValidatorLength = 256;

int ReadSecondsSetting(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value <= 0 || value > 24 * 3600)
        return fallback;
    return static_cast<int>(value);
}

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t'; }

std::string ToLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Leading decimal number of a header value, like atoi but saturating above the
// largest file size so that a huge length is caught instead of overflowing.
long long LeadingNumber(const std::string& text, size_t* digitsEnd = nullptr)
{
    size_t i = 0;
    while (i < text.size() && IsAsciiSpace(text[i]))
        ++i;
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = std::min(value * 10 + (text[i] - '0'), kMaxFileSize + 1);
        ++i;
    }
    if (digitsEnd)
        *digitsEnd = i;
    return value;
}

// Buffered writes into the target: the body arrives in 1 KiB blocks, the disk
// gets large writes. Opened the one way the launcher opens its own files:
// what stands at the path but a regular file of this user's (a link, a FIFO)
// is refused, never written through or waited on.
class CBufferedFile {
public:
    CBufferedFile(const CBufferedFile&) = delete;
    CBufferedFile& operator=(const CBufferedFile&) = delete;
    CBufferedFile() = default;
    ~CBufferedFile() { Close(); }

    bool Open(const std::string& path, bool append)
    {
        files::Report failure;
        m_fd = OpenOwnFile(path, O_WRONLY | O_CREAT | (append ? 0 : O_TRUNC), &failure);
        if (m_fd < 0) {
            m_error = errno;
            m_failure = failure.failureText();
            return false;
        }
        if (append && ::lseek(m_fd, 0, SEEK_END) < 0) {
            m_error = errno;
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        m_buffer.resize(kFileBufferSize);
        return true;
    }

    bool Write(const char* data, size_t size)
    {
        if (m_used + size > m_buffer.size() && !Flush())
            return false;
        std::memcpy(m_buffer.data() + m_used, data, size);
        m_used += size;
        return true;
    }

    // False when buffered bytes could not be written or the close failed.
    bool Close()
    {
        if (m_fd < 0)
            return true;
        bool ok = Flush();
        if (::close(m_fd) != 0) {
            if (ok)
                m_error = errno;
            ok = false;
        }
        m_fd = -1;
        return ok;
    }

    // The errno of the last failure: why the disk refused.
    int LastError() const { return m_error; }
    // Why the open failed: the call with its file and the system's reason,
    // or what stands at the path.
    const std::string& OpenFailure() const { return m_failure; }
    // Bytes that reached the file since it was opened (buffered ones not).
    long long BytesWritten() const { return m_written; }

private:
    bool Flush()
    {
        size_t done = 0;
        const bool whole = files::writeAll(m_fd, m_buffer.data(), m_used, &done);
        m_written += static_cast<long long>(done);
        if (!whole) {
            m_error = errno;
            return false;
        }
        m_used = 0;
        return true;
    }

    int m_fd = -1;
    int m_error = 0;
    std::string m_failure;
    long long m_written = 0;
    std::vector<char> m_buffer;
    size_t m_used = 0;
};

std::string Trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsAsciiSpace(text[begin]))
        ++begin;
    while (end > begin && IsAsciiSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// A validator goes back to the server in a header: printable ASCII, short.
bool IsUsableValidator(const std::string& value)
{
    if (value.empty() || value.size() > kMaxValidatorLength)
        return false;
    for (char c : value) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

}  // namespace

std::string ReadKeptValidator(const std::string& path)
{
    const int fd = OpenOwnFile(path, O_RDONLY, nullptr);
    if (fd < 0)
        return std::string();
    char buffer[kMaxValidatorLength + 1];
    const ssize_t n = files::retryInterrupted([&] { return ::read(fd, buffer, sizeof(buffer)); });
    ::close(fd);
    std::string value = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    return IsUsableValidator(value) ? value : std::string();
}

namespace {

// Written atomically: after a kill or a power loss a validator is whole or absent.
bool KeepValidator(const std::string& path, const std::string& value)
{
    files::Report report;
    if (files::writeFileAtomically(path, value.data(), value.size(), &report))
        return true;
    WendrelLog("-----Wendrel: %s----", report.failureText().c_str());
    return false;
}

void CreateParentFolder(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return;
    // A failure shows when the file is opened.
    files::retryInterrupted([&] { return ::mkdir(path.substr(0, slash).c_str(), 0700); });
}

// The state of one transfer between libcurl's callbacks. Decisions taken inside
// a callback are kept as a status, because no exception may cross libcurl.
class CTransfer {
public:
    explicit CTransfer(CInetFile& job) : m_job(job) {}

    static size_t OnHeader(char* data, size_t size, size_t count, void* self)
    {
        size_t length = size * count;
        return static_cast<CTransfer*>(self)->Header(data, length) ? length : 0;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* self)
    {
        size_t length = size * count;
        return static_cast<CTransfer*>(self)->Body(data, length) ? length : 0;
    }

    // Called once the connection (with its TLS handshake) is up, before the request.
    static int OnConnected(void* self, char*, char*, int, int)
    {
        static_cast<CTransfer*>(self)->Connected();
        return CURL_PREREQFUNC_OK;
    }

    // Called at least about once a second, also while nothing arrives.
    static int OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
    {
        return static_cast<CTransfer*>(self)->Progress(received) ? 0 : 1;
    }

    bool CloseFile()
    {
        if (m_file.Close())
            return true;
        ReportFileError("write");
        return false;
    }

    // After the disk refused bytes the position counted as written, the job
    // says how far the file really goes, so that no bar claims more.
    void ReportBytesOnDisk()
    {
        if (!m_bOpened)
            return;
        const long long onDisk = m_llFileStart + m_file.BytesWritten();
        if (onDisk >= m_job.m_nPosition)
            return;
        m_job.m_nPosition = static_cast<int>(onDisk);
        if (m_job.m_hNotifyWnd)
            m_job.m_hNotifyWnd->PostMessage(WM_DOWNLOAD_PROGRESS,
                                            static_cast<WPARAM>(static_cast<std::uint32_t>(m_job.m_nTotal)),
                                            static_cast<LPARAM>(m_job.m_nPosition));
    }

    // A whole file needs no validator any more.
    void ForgetValidator()
    {
        files::retryInterrupted([&] { return ::unlink(m_job.GetValidatorPath().c_str()); });
    }

    int Outcome(CURLcode code) const
    {
        if (m_nFailedStatus >= 0)
            return m_nFailedStatus;
        switch (code) {
        case CURLE_OK:
            if (!m_bAccepted)
                return CInetFile::kStatusHttpError;  // the last reply was a redirect not followed
            // A body cut short may still end "cleanly" (connection closed early):
            // short of the whole file, or of what this reply announced.
            if ((m_job.m_nTotal > 0 && m_job.m_nPosition < m_job.m_nTotal) ||
                (m_llExpectedEnd >= 0 && m_job.m_nPosition < m_llExpectedEnd))
                return CInetFile::kStatusTimeout;
            return CInetFile::kStatusComplete;
        case CURLE_OPERATION_TIMEDOUT:
            return CInetFile::kStatusTimeout;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
            return m_bAccepted ? CInetFile::kStatusTimeout : CInetFile::kStatusInternetError;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return CInetFile::kStatusBadUrl;
        default:
            return CInetFile::kStatusInternetError;
        }
    }

private:
    // The disk's reason goes to standard error once: the dialog's own text
    // can only say the download failed.
    void ReportFileError(const char* operation)
    {
        if (m_bFileErrorReported)
            return;
        m_bFileErrorReported = true;
        const bool opening = std::strcmp(operation, "open") == 0 && !m_file.OpenFailure().empty();
        WendrelLog(WendrelText::kFileErrorLine, operation,
                   opening ? m_file.OpenFailure().c_str() : std::strerror(m_file.LastError()));
    }

    bool Fail(int status)
    {
        if (m_nFailedStatus < 0)
            m_nFailedStatus = status;
        return false;
    }

    void Connected()
    {
        m_bConnected = true;
        m_lastMovement = std::chrono::steady_clock::now();
    }

    bool Progress(curl_off_t received)
    {
        if (m_job.m_bCancel.load())
            return Fail(CInetFile::kStatusCancelled);
        // Our own stall clock: libcurl's low-speed check averages over several
        // seconds, so a stall would show only long after the time-out. It starts
        // with the connection: until then the connect time-out bounds the wait.
        auto now = std::chrono::steady_clock::now();
        if (!m_bConnected) {
            m_lastMovement = now;
        } else if (received != m_llLastReceived) {
            m_llLastReceived = received;
            m_lastMovement = now;
        } else if (now - m_lastMovement >= std::chrono::seconds(m_job.m_nStallTimeout)) {
            return Fail(CInetFile::kStatusTimeout);
        }
        return true;
    }

    bool Header(const char* data, size_t length)
    {
        if (m_bAccepted)
            return true;  // trailers after the body
        std::string line(data, length);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.compare(0, 5, "HTTP/") == 0) {
            // A new reply (after an interim reply or a redirect): forget the last one.
            size_t space = line.find(' ');
            m_nCode = space == std::string::npos ? 0 : static_cast<int>(LeadingNumber(line.substr(space + 1)));
            m_bHasLength = false;
            m_llContentLength = 0;
            m_llRangeStart = -1;
            m_bHasLocation = false;
            m_strETag.clear();
            m_strLastModified.clear();
            return true;
        }
        if (line.empty())
            return EndOfHeaders();
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            return true;
        std::string name = ToLower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        if (name == "content-length") {
            m_bHasLength = true;
            m_llContentLength = LeadingNumber(value);
        } else if (name == "content-range") {
            m_llRangeStart = ParseRangeStart(value);
        } else if (name == "location") {
            m_bHasLocation = true;
        } else if (name == "etag") {
            m_strETag = Trimmed(value);
        } else if (name == "last-modified") {
            m_strLastModified = Trimmed(value);
        }
        return true;
    }

    // "bytes START-END/TOTAL" -> START, else -1.
    static long long ParseRangeStart(const std::string& value)
    {
        size_t i = 0;
        while (i < value.size() && IsAsciiSpace(value[i]))
            ++i;
        if (ToLower(value.substr(i, 6)) != "bytes ")
            return -1;
        std::string rest = value.substr(i + 6);
        size_t end = 0;
        long long start = LeadingNumber(rest, &end);
        if (end == 0 || end >= rest.size() || rest[end] != '-' || start > kMaxFileSize)
            return -1;
        return start;
    }

    // What identifies this reply's version of the file: a strong ETag (a weak
    // one may not stand in If-Range), else Last-Modified; "" when neither.
    std::string ReplyValidator() const
    {
        if (IsUsableValidator(m_strETag) && m_strETag[0] == '"')
            return m_strETag;
        return IsUsableValidator(m_strLastModified) ? m_strLastModified : std::string();
    }

    // False when a partial reply names another version than the one the
    // partial file came from (a server that ignored If-Range).
    bool ContinuesTheKeptVersion() const
    {
        const std::string& kept = m_job.m_strResumeValidator;
        if (kept.empty())
            return true;
        const std::string& named = kept[0] == '"' ? m_strETag : m_strLastModified;
        return named.empty() || named == kept;
    }

    bool EndOfHeaders()
    {
        if (m_nCode >= 100 && m_nCode < 200)
            return true;  // interim reply
        if (m_nCode >= 300 && m_nCode < 400 && m_bHasLocation)
            return true;  // libcurl follows it and drops its body
        return AcceptReply();
    }

    // Checks the final reply before anything touches the local file.
    bool AcceptReply()
    {
        m_job.m_nHttpCode = m_nCode;
        if (m_nCode != 200 && m_nCode != 206)
            return Fail(CInetFile::kStatusHttpError);
        // A partial reply must continue exactly where our file ends.
        if (m_nCode == 206 && m_llRangeStart != m_job.m_nResumeOffset) {
            WendrelLog(WendrelText::kRangeMismatchLine, m_llRangeStart, m_job.m_nResumeOffset);
            return Fail(CInetFile::kStatusHttpError);
        }
        if (m_nCode == 206 && !ContinuesTheKeptVersion()) {
            WendrelLog("-----Wendrel: the file changed on the server, its rest is not appended----");
            return Fail(CInetFile::kStatusHttpError);
        }
        long long length = m_bHasLength ? m_llContentLength : 0;
        if (length > kMaxFileSize)
            return Fail(CInetFile::kStatusInternetError);
        bool append = m_job.m_nResumeOffset != 0 && m_nCode == 206;
        // A whole file is its own total, whatever an earlier reply announced.
        if (!append || m_job.m_nTotal == 0)
            m_job.m_nTotal = static_cast<int>(length);
        std::string target = m_job.GetTargetPath();
        CreateParentFolder(target);
        // The old version's validator goes before its bytes do.
        if (!append)
            ForgetValidator();
        if (!m_file.Open(target, append)) {
            ReportFileError("open");
            return Fail(CInetFile::kStatusFileError);
        }
        std::string validator = ReplyValidator();
        if (!append && !validator.empty() && !KeepValidator(m_job.GetValidatorPath(), validator))
            WendrelLog("-----Wendrel: cannot keep the download's validator:%s----", std::strerror(errno));
        m_job.m_nPosition = append ? m_job.m_nResumeOffset : 0;
        m_llFileStart = m_job.m_nPosition;
        m_bOpened = true;
        if (m_bHasLength)
            m_llExpectedEnd = m_job.m_nPosition + length;
        m_bAccepted = true;
        return true;
    }

    bool Body(const char* data, size_t length)
    {
        if (!m_bAccepted)
            return Fail(CInetFile::kStatusHttpError);
        bool ok = true;
        m_progress.clear();
        while (length > 0) {
            size_t block = std::min(length, kBlockSize);
            if (m_job.m_nPosition + static_cast<long long>(block) > kMaxFileSize) {
                ok = Fail(CInetFile::kStatusInternetError);
                break;
            }
            if (!m_file.Write(data, block)) {
                ReportFileError("write");
                ok = Fail(CInetFile::kStatusFileError);
                break;
            }
            m_job.m_nPosition += static_cast<int>(block);
            m_progress.push_back(MSG{WM_DOWNLOAD_PROGRESS, static_cast<WPARAM>(static_cast<std::uint32_t>(m_job.m_nTotal)),
                                     static_cast<LPARAM>(m_job.m_nPosition)});
            if (m_job.m_bCancel.load()) {
                ok = Fail(CInetFile::kStatusCancelled);
                break;
            }
            data += block;
            length -= block;
        }
        // One progress message per block; the blocks of one receive go out together.
        if (m_job.m_hNotifyWnd && !m_progress.empty())
            m_job.m_hNotifyWnd->PostMessages(m_progress.data(), m_progress.size());
        return ok;
    }

    CInetFile& m_job;
    CBufferedFile m_file;
    int m_nCode = 0;
    bool m_bHasLength = false;
    long long m_llContentLength = 0;
    long long m_llRangeStart = -1;
    bool m_bHasLocation = false;
    std::string m_strETag;
    std::string m_strLastModified;
    bool m_bAccepted = false;
    long long m_llExpectedEnd = -1;  // where this reply's body ends, when it has a length
    int m_nFailedStatus = -1;
    bool m_bFileErrorReported = false;
    bool m_bOpened = false;
    long long m_llFileStart = 0;  // the file's size when the body began
    std::vector<MSG> m_progress;
    curl_off_t m_llLastReceived = 0;
    bool m_bConnected = false;
    std::chrono::steady_clock::time_point m_lastMovement = std::chrono::steady_clock::now();
};

// The job's status once libcurl has ended the transfer with `code`.
int FinishTransfer(CTransfer& transfer, CURLcode code)
{
    bool closed = transfer.CloseFile();
    int status = transfer.Outcome(code);
    if (!closed && (status == CInetFile::kStatusComplete || status == CInetFile::kStatusTimeout))
        status = CInetFile::kStatusFileError;
    if (status == CInetFile::kStatusFileError)
        transfer.ReportBytesOnDisk();
    if (status == CInetFile::kStatusComplete)
        transfer.ForgetValidator();
    return status;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

bool ParseInternetUrl(const std::string& url, CInternetUrl* parsed)
{
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return false;
    CInternetUrl result;
    result.scheme = ToLower(url.substr(0, schemeEnd));
    if (result.scheme == "https")
        result.port = 443;
    else if (result.scheme != "http")
        return false;
    std::string rest = url.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find('#'));
    size_t authorityEnd = rest.find_first_of("/?");
    std::string authority = rest.substr(0, authorityEnd);
    result.object = authorityEnd == std::string::npos ? "/" : rest.substr(authorityEnd);
    if (result.object[0] == '?')
        result.object.insert(0, "/");
    size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority = authority.substr(at + 1);
    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        result.server = authority.substr(0, close + 1);
        std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                return false;
            port = after.substr(1);
        }
    } else {
        size_t colon = authority.find(':');
        result.server = authority.substr(0, colon);
        if (colon != std::string::npos)
            port = authority.substr(colon + 1);
    }
    if (result.server.empty() || result.server == "[]")
        return false;
    if (!port.empty()) {
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return false;
        unsigned value = static_cast<unsigned>(std::stoul(port));
        if (value == 0 || value > 65535)
            return false;
        result.port = value;
    }
    *parsed = result;
    return true;
}

CInetFile::CInetFile()
    : m_nConnectTimeout(ReadSecondsSetting("WENDREL_CONNECT_TIMEOUT", kDefaultTimeoutSeconds)),
      m_nStallTimeout(ReadSecondsSetting("WENDREL_STALL_TIMEOUT", kDefaultTimeoutSeconds))
{
}

CInetFile::~CInetFile()
{
    m_bCancel = true;
    // The transfer sees it at once, and leaves a name lookup unfinished.
    curl_transfers::wakeTransfers();
    Wait();
}

bool CInetFile::Restart()
{
    ++m_nStartCount;
    Wait();
    m_bCancel = false;
    return Start();
}

void CInetFile::ThrowError(int status)
{
    throw CInetFileException(status);
}

std::string CInetFile::GetTargetPath() const
{
    return m_nKind == kKindUpdate ? m_strLocalPath + WendrelText::kUpdateSuffix : m_strLocalPath;
}

std::string CInetFile::GetValidatorPath() const
{
    return GetTargetPath() + kValidatorSuffix;
}

void CInetFile::Run()
{
    int status;
    try {
        status = Download();
    } catch (const CInetFileException& e) {
        status = e.m_nStatus;
    } catch (const std::exception& e) {
        // Out of memory and the like: still a failed run with its end message.
        WendrelLog("-----Wendrel download error:%s----", e.what());
        status = kStatusInternetError;
    }
    if (m_hNotifyWnd) {
        WPARAM packed = (static_cast<WPARAM>(static_cast<unsigned>(m_nKind)) << 16) |
                        (static_cast<WPARAM>(static_cast<unsigned>(status)) & 0xFFFF);
        m_hNotifyWnd->PostMessage(WM_DOWNLOAD_DONE, packed, reinterpret_cast<LPARAM>(this));
    }
}

int CInetFile::Download()
{
    CInternetUrl url;
    if (!ParseInternetUrl(m_strUrl, &url))
        ThrowError(kStatusBadUrl);

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw CInetFileException(kStatusInternetError);

    m_strResumeValidator.clear();
    if (m_nResumeOffset != 0) {
        m_strResumeValidator = ReadKeptValidator(GetValidatorPath());
        if (m_strResumeValidator.empty()) {
            // Nothing could tell the server's file from the one the partial came from.
            WendrelLog("-----Wendrel: no validator for the partial download, it starts again----");
            m_nResumeOffset = 0;
        }
    }

    curl_slist* list = curl_slist_append(nullptr, WendrelText::kAcceptHeader);
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(list);
    if (list && (list = curl_slist_append(list, WendrelText::kUserAgentHeader)) && m_nResumeOffset != 0 &&
        (list = curl_slist_append(list, FormatText(WendrelText::kRangeHeaderFormat, static_cast<long>(m_nResumeOffset)).c_str())))
        list = curl_slist_append(list, FormatText(WendrelText::kIfRangeHeaderFormat, m_strResumeValidator.c_str()).c_str());
    if (!list)
        throw CInetFileException(kStatusInternetError);

    // The fragment (which may carry the installer's digest) is never sent.
    std::string address = m_strUrl.substr(0, m_strUrl.find('#'));
    CTransfer transfer(*this);
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_nConnectTimeout));
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CTransfer::OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CTransfer::OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CTransfer::OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &CTransfer::OnConnected);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode code = curl_easy_perform(handle);
    const std::string refused = curl_transfers::certificateFailure(handle, code, errorBuffer);
    if (!refused.empty())
        WendrelLog("%s", refused.c_str());
    return FinishTransfer(transfer, code);
}

int CInetFile::ReceiveReply(const std::vector<std::string>& headerLines, const std::vector<std::string>& bodyPieces)
{
    CTransfer transfer(*this);
    CURLcode code = CURLE_OK;
    // libcurl stops at the first callback that takes less than it was given.
    for (const std::string& line : headerLines) {
        std::string copy = line;
        if (CTransfer::OnHeader(copy.data(), 1, copy.size(), &transfer) != copy.size()) {
            code = CURLE_WRITE_ERROR;
            break;
        }
    }
    for (size_t i = 0; code == CURLE_OK && i < bodyPieces.size(); ++i) {
        std::string copy = bodyPieces[i];
        if (CTransfer::OnBody(copy.data(), 1, copy.size(), &transfer) != copy.size())
            code = CURLE_WRITE_ERROR;
    }
    return FinishTransfer(transfer, code);
}

CInetFiles::~CInetFiles()
{
    std::lock_guard<std::mutex> lock(m_lock);
    while (!m_jobs.empty()) {
        CInetFile* job = m_jobs.front();
        m_jobs.pop_front();
        delete job;
    }
}

void CInetFiles::Add(CInetFile* job)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_jobs.push_back(job);
}

int CInetFiles::GetCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_jobs.size());
}

CInetFile* CInetFiles::GetHead()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_jobs.empty() ? nullptr : m_jobs.front();
}

void CInetFiles::Remove(CInetFile* job)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_jobs.remove(job);
    delete job;
}
