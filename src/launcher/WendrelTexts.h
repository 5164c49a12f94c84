// Every text the launcher shows or sends, byte for byte, in one place.
#pragma once

#include <string>

namespace WendrelText {

// Program name: caption of the class library's message boxes.
constexpr char kProgramName[] = "Wendrel";
// String 103: the socket layer could not be initialised.
constexpr char kSocketInitFailed[] = "Windows 套接字初始化失败。";

// Dialog template 102.
constexpr char kDialogCaption[] = "检测下载更新";
constexpr char kSpeedLabel[] = "下载速率：";
constexpr char kProgressLabel[] = "下载进度：";

constexpr char kInvalidAddress[] = "游戏更新资源地址无效，请验证或者联系客服!";
constexpr char kInvalidAddressCaption[] = "系统提示";
constexpr char kTrayTip[] = "正在自动更新";
constexpr char kConnecting[] = "正在连接....";
constexpr char kUpdatingFile[] = "正在更新文件....";
constexpr char kDeleteFailed[] = "删除文件失败 [%s]";
constexpr char kResumePrompt[] = "\r\n是否尝试继续下载！\r\n";
constexpr char kResumeCaption[] = "更新";
constexpr char kDownloadFailed[] = "下载文件失败 [%s], 错误代码 [%u]";
constexpr char kNetworkFailureBox[] = "可能由于网络原因，%s ";
constexpr char kUpdateFinished[] = "更新完毕";
constexpr char kDownloadSucceeded[] = "下载文件成功 [%s]";
constexpr char kRenameFailed[] = "重命名文件失败 [%s]";
constexpr char kProgressFormat[] = "%d%c (%d/%d)";
constexpr char kSpeedFormat[] = "%dKB/秒";
// The verified start adds two failures of its own.
constexpr char kVerifyFailed[] = "校验文件失败 [%s]";
constexpr char kStartFailed[] = "启动安装程序失败 [%s]";
// One installer at a time: an earlier launch's installer still runs.
constexpr char kInstallerRunning[] = "安装程序已在运行，未再次启动 [%s]";
// Whether an earlier launch's installer still runs cannot be read (a disk
// error): none is started.
constexpr char kInstallerCannotTell[] = "无法确定之前的安装程序是否仍在运行，未启动安装程序 [%s]";
// The download could not be read to verify it (the disk, not the download).
constexpr char kReadFailed[] = "读取下载文件失败 [%s]";
// Local failures are not blamed on the network: the disk refused the
// download, or no worker could be started.
constexpr char kLocalFileFailureBox[] = "由于本机无法写入下载文件，%s ";
constexpr char kLocalStartFailureBox[] = "由于本机无法开始下载，%s ";

// Download.
constexpr char kAcceptHeader[] = "Accept: */*";
constexpr char kUserAgentHeader[] = "User-Agent: AutoUpdate_Orvane";
constexpr char kRangeHeaderFormat[] = "Range: bytes=%ld-";
constexpr char kIfRangeHeaderFormat[] = "If-Range: %s";
constexpr char kUpdateSuffix[] = ".update";
constexpr char kTempFilePrefix[] = "Xml";
constexpr char kInstallerPathFormat[] = "%s%s.exe";
constexpr char kInstallerArg1[] = "/sp-";
constexpr char kInstallerArg2[] = "/silent";

// Terminal lines of our own, on standard error.
constexpr char kHttpStatusLine[] = "-----Wendrel: the server answered HTTP %d----";
constexpr char kResumeDeclinedLine[] = "-----Wendrel: the download was not continued----";
// A partial reply that does not start where the file ends; the start it named, or -1.
constexpr char kRangeMismatchLine[] =
    "-----Wendrel: the server's partial reply (HTTP 206) starts at byte %lld, not at byte %d where the file ends----";
// The disk refused the download: the system's reason ("No space left on device").
constexpr char kFileErrorLine[] = "-----Wendrel: cannot %s the download: %s----";
// The private folder could not be made: where, and the system's reason.
constexpr char kFolderErrorLine[] = "-----Wendrel: cannot make a private folder in %s: %s----";
// A local file call that failed: what it was for, the call with its file(s)
// ("rename <from> to <to>"), the system's reason.
constexpr char kLocalCallFailedLine[] = "-----Wendrel: cannot %s: %s: %s----";
// The same with the failure in one text: the call, its file(s) and the
// system's reason, or what stands at the file when that is the reason.
constexpr char kLocalFailureLine[] = "-----Wendrel: cannot %s: %s----";
// The notes of the private folders cannot be kept: where, and why.
constexpr char kNoNotesLine[] = "-----Wendrel: cannot keep the notes of the private folders in %s (%s); an installer "
                                "started by a launch with another TMPDIR is not seen----";
// This run's private folder could not be noted: the call, the file, the reason.
constexpr char kNoteFailedLine[] = "-----Wendrel: cannot note %s: %s; a launch with another TMPDIR does not see its "
                                   "installer----";
constexpr char kInstallerRunningLine[] =
    "-----Wendrel: an installer started by an earlier launch still runs; no second one is started----";
constexpr char kUsage[] =
    "usage: Wendrel <installer-url> <package-name>\n"
    "\n"
    "Downloads an installer over HTTP or HTTPS (resuming a stalled download when\n"
    "asked), saves it as <package-name>.exe in a private temporary folder and\n"
    "starts it with /sp- /silent. Append #sha256=<64 hex digits> to the address to\n"
    "have the download verified before it is started.\n"
    "\n"
    "environment:\n"
    "  TMPDIR                   where the private folder is made (default /tmp)\n"
    "  WENDREL_CONNECT_TIMEOUT  seconds to connect (default 60)\n"
    "  WENDREL_STALL_TIMEOUT    seconds without a byte before the download stalls (default 60)\n"
    "\n"
    "exit codes:\n"
    "  0 installer started        1 too few parameters, invalid address or package name\n"
    "  2 download failed          3 a local file call failed (delete, rename, read)\n"
    "  4 verification failed      5 the installer could not be started\n"
    "  6 closed before the end    7 an installer of an earlier launch still runs\n"
    "  8 whether an installer of an earlier launch still runs cannot be told\n";

}  // namespace WendrelText

// printf-style formatting into a string; the format is always one of our texts.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One log line on standard error.
void WendrelLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
