// The one open of a file the programs wrote themselves: what stands at the
// path decides whether it is opened, and a refusal names it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "files/OwnFile.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string contentsOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void bindSocket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// A regular file of another user's, with what it holds: one made and given
// away where the tests run as root, a file of root's otherwise.
std::string anotherUsersFile(const TempDir& temp)
{
    if (::geteuid() != 0)
        return "/etc/passwd";
    const std::string path = temp.write("theirs", "another user's");
    return ::chown(path.c_str(), 65534, 65534) == 0 ? path : "";
}

} // namespace

// What stands at the path, opened to be written afresh by this user: its own
// regular file is; anything else is refused with EPERM, named for what it is
// ("..., not a regular file", "..., not this user's"), and left as it was.
TEST(OwnFileTest, OnlyThisUsersRegularFileIsOpenedAndEveryOtherIsNamed)
{
    struct Case {
        const char* name;
        std::function<std::string(const TempDir&)> make; // the path, "" when it cannot be made
        files::FileOwner owner;
        int flags; // written afresh where this user may write; read where not
        const char* says; // "" when it opens
    };
    constexpr int kWrite = O_WRONLY | O_CREAT | O_TRUNC;
    const Case cases[] = {
        {"this user's file", [](const TempDir& t) { return t.write("ours", "old"); }, files::FileOwner::ThisUser, kWrite, ""},
        {"a missing file", [](const TempDir& t) { return t.file("new"); }, files::FileOwner::ThisUser, kWrite, ""},
        {"another user's file, for anyone", anotherUsersFile, files::FileOwner::Anyone, O_RDONLY, ""},
        {"another user's file", anotherUsersFile, files::FileOwner::ThisUser, O_RDONLY, ", not this user's"},
        {"a FIFO",
         [](const TempDir& t) { return ::mkfifo(t.file("fifo").c_str(), 0644) == 0 ? t.file("fifo") : ""; },
         files::FileOwner::Anyone, kWrite, " is a FIFO owned by "},
        {"a link to this user's file",
         [](const TempDir& t) {
             fs::create_symlink(t.write("target", "kept"), t.file("link"));
             return t.file("link");
         },
         files::FileOwner::Anyone, kWrite, " is a symbolic link owned by "},
        {"a socket",
         [](const TempDir& t) {
             bindSocket(t.file("socket"));
             return t.file("socket");
         },
         files::FileOwner::Anyone, kWrite, " is a socket owned by "},
        {"a folder",
         [](const TempDir& t) {
             fs::create_directory(t.file("folder"));
             return t.file("folder");
         },
         files::FileOwner::Anyone, kWrite, " is a folder owned by "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        const std::string path = c.make(temp);
        ASSERT_FALSE(path.empty());
        const bool regular = fs::is_regular_file(fs::symlink_status(path));
        const std::string before = regular ? contentsOf(path) : "";
        std::string refused;
        const int fd = files::openOwnFile(path, c.flags, c.owner, refused);
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (std::string(c.says).empty()) {
            EXPECT_GE(fd, 0) << std::strerror(error) << " " << refused;
            EXPECT_EQ(refused, "");
            continue;
        }
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(error, EPERM) << std::strerror(error);
        EXPECT_NE(refused.find(path + (c.says[0] == ',' ? "" : c.says)), std::string::npos) << refused;
        EXPECT_NE(refused.find(c.says[0] == ',' ? c.says : ", not a regular file"), std::string::npos) << refused;
        EXPECT_EQ(files::ownFileRefusal(refused, error), refused) << "no system reason that was not the cause";
        if (regular)
            EXPECT_EQ(contentsOf(path), before) << "a file refused is not emptied";
    }
}
