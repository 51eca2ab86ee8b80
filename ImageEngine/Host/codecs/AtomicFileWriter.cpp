// Temporary file, sync and rename for AtomicFileWriter.
#include "AtomicFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's umask, read without changing it: umask() can only be read by
// setting it, which would race with other threads creating files.
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
        }
    }
    return 022;
}

std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The file that `path` names once every symbolic link on its end is
// followed, so that saving through a link replaces what it points to and
// keeps the link. A link to nothing yet gives the path it points to.
bool FollowLinks(const std::string& path, std::string& resolved, std::string& reason)
{
    constexpr int kMaxLinks = 40;
    resolved = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat info {};
        if (::lstat(resolved.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true;
        }
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = ::readlink(resolved.c_str(), target.data(), target.size() - 1);
        if (length < 0) {
            reason = SystemError("cannot read the symbolic link");
            return false;
        }
        const std::string link(target.data(), static_cast<std::size_t>(length));
        resolved = link[0] == '/' ? link : DirectoryOf(resolved) + "/" + link;
    }
    reason = "too many levels of symbolic links";
    return false;
}

// A hidden name, so that a file left by a crash does not pass for an
// image; the base name is cut to keep within NAME_MAX. mkstemp fills the
// X's with letters and digits.
constexpr std::size_t kBaseNameKept = 100;
constexpr char kUniqueSuffix[] = "XXXXXX";

std::string TemporaryPrefix(const std::string& target)
{
    return "." + BaseNameOf(target).substr(0, kBaseNameKept) + ".";
}

}  // namespace

std::vector<std::string> LeftTemporaryFiles(const std::string& path)
{
    std::vector<std::string> found;
    std::string target;
    std::string reason;
    if (!FollowLinks(path, target, reason)) {
        return found;
    }
    const std::string directory = DirectoryOf(target);
    const std::string prefix = TemporaryPrefix(target);
    const std::size_t suffixLength = sizeof kUniqueSuffix - 1;
    DIR* folder = ::opendir(directory.c_str());
    if (!folder) {
        return found;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + suffixLength || name.compare(0, prefix.size(), prefix) != 0 ||
            !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
            continue;
        }
        struct stat info {};
        const std::string file = directory + "/" + name;
        if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            found.push_back(file);
        }
    }
    ::closedir(folder);
    return found;
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

void AtomicFileWriter::Discard()
{
    if (m_stream) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

bool AtomicFileWriter::Open(const std::string& path, std::string& reason)
{
    Discard();
    std::string target;
    if (!FollowLinks(path, target, reason)) {
        return false;
    }
    const std::string directory = DirectoryOf(target);
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) {
        reason = errno == ENOENT ? "folder '" + directory + "' does not exist"
                                 : SystemError(("cannot reach folder '" + directory + "'").c_str());
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        reason = "'" + directory + "' is not a folder";
        return false;
    }
    mode_t mode = 0666 & ~CurrentUmask();
    if (::stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            reason = "it is a folder";
            return false;
        }
        // The rename would put a plain file in place of a device or a pipe.
        if (!S_ISREG(info.st_mode)) {
            reason = "it is not a regular file";
            return false;
        }
        mode = info.st_mode & 07777;
    }

    std::string pattern = directory + "/" + TemporaryPrefix(target) + kUniqueSuffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        reason = SystemError(("cannot create a file in '" + directory + "'").c_str());
        return false;
    }
    m_temporary = name.data();
    m_target = target;
    if (::fchmod(fd, mode) != 0) {
        reason = SystemError("cannot set the file's permissions");
        ::close(fd);
        Discard();
        return false;
    }
    m_stream = ::fdopen(fd, "wb");
    if (!m_stream) {
        reason = SystemError("cannot open a stream");
        ::close(fd);
        Discard();
        return false;
    }
    return true;
}

bool AtomicFileWriter::Commit(std::string& reason)
{
    if (!m_stream) {
        reason = "no file is open";
        return false;
    }
    if (std::fflush(m_stream) != 0 || std::ferror(m_stream)) {
        reason = SystemError("write error");
        Discard();
        return false;
    }
    // Without the sync a crash soon after the rename could leave an empty
    // file where the old one was.
    if (::fsync(::fileno(m_stream)) != 0 && errno != EINVAL) {
        reason = SystemError("write error");
        Discard();
        return false;
    }
    std::FILE* stream = m_stream;
    m_stream = nullptr;
    if (std::fclose(stream) != 0) {
        reason = SystemError("write error");
        Discard();
        return false;
    }
    if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        reason = SystemError("cannot replace the file");
        Discard();
        return false;
    }
    m_temporary.clear();
    return true;
}
