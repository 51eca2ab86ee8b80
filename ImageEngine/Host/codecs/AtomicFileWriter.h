// A file that appears under its name only once it is complete.
//
// The data goes to a temporary file beside the target (same folder, so the
// final rename stays within one file system and is atomic). Commit flushes,
// syncs and closes it and renames it over the target; until then, and
// whenever a step fails, the target is untouched and the destructor removes
// the temporary file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file for `path`. The finished file gets the
    // permissions of the file it replaces, or the usual ones for a new file.
    // A symbolic link is followed: the file it points to is replaced and the
    // link stays.
    bool Open(const std::string& path, std::string& reason);
    std::FILE* Stream() const { return m_stream; }
    bool Commit(std::string& reason);

private:
    void Discard();

    std::string m_target;
    std::string m_temporary;
    std::FILE* m_stream = nullptr;
};

// The temporary files that writers of `path` left behind (a writer killed
// before it could remove its own), named as Open names them, beside the
// file that `path` reaches. A base name longer than Open keeps may match
// the temporary files of another name that starts alike.
std::vector<std::string> LeftTemporaryFiles(const std::string& path);
