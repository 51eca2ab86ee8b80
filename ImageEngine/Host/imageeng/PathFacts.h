// The host's questions about paths, asked the same way by the batch planner
// and the script globals: what is there, and whether two paths reach one file.
#pragma once

#include <string>

#include <sys/types.h>

enum class PathKind { kNothing, kFile, kFolder, kOther };

// What `path` names once links are followed.
PathKind KindOf(const std::string& path);

// Device and inode of the file that `path` reaches (links followed, or the
// link itself with `followLinks` false); false when there is nothing.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
    bool operator<(const FileIdentity& other) const
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};
bool IdentityOf(const std::string& path, bool followLinks, FileIdentity& identity);

// True when both paths reach one existing file, whichever links or paths lead there.
bool SameFile(const std::string& a, const std::string& b);
