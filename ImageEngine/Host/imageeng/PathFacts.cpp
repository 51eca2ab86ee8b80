/*
 * Each question is one stat or lstat per path, and every failure, such as a folder that may not be
 * searched, counts as nothing there.
 */
#include "PathFacts.h"

#include <sys/stat.h>

PathKind KindOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return PathKind::kNothing;
    }
    if (S_ISREG(info.st_mode)) {
        return PathKind::kFile;
    }
    return S_ISDIR(info.st_mode) ? PathKind::kFolder : PathKind::kOther;
}

bool IdentityOf(const std::string& path, bool followLinks, FileIdentity& identity)
{
    struct stat info {};
    // With lstat a dangling link still has an identity of its own, where stat fails.
    const int result = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (result != 0) {
        return false;
    }
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    return true;
}

bool SameFile(const std::string& a, const std::string& b)
{
    FileIdentity first;
    FileIdentity second;
    return IdentityOf(a, true, first) && IdentityOf(b, true, second) && first == second;
}
