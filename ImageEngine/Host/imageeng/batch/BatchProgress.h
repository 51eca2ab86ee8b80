// The progress display of a batch on stderr: on a terminal one block that is
// redrawn (files done of total, the files in work with their band progress,
// elapsed and remaining time); otherwise one plain line per finished file.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct FileInWork {
    std::string input;
    std::string status;  // the last CallBack string of its work, e.g. "SetExposure:%42"
};

class BatchProgress {
public:
    BatchProgress(std::size_t total, bool quiet);
    ~BatchProgress();
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    void Finished(const std::string& input, const std::string& failure);  // empty failure: done
    // Redraws the block, at most ten times a second (terminal only).
    void Show(const std::vector<FileInWork>& inWork, bool force = false);
    // Removes the block before other text goes to the terminal.
    void Clear();

private:
    std::size_t m_total;
    std::size_t m_done = 0;
    std::size_t m_failed = 0;
    bool m_quiet;
    bool m_terminal;
    int m_linesShown = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
};

// "SetExposure:%42" -> 42; -1 when the string is no progress string.
int ProgressPercent(const std::string& status);
