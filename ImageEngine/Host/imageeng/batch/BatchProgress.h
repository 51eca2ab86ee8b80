// The progress display of a batch on stderr: on a terminal one block that is
// redrawn (files done of total, the files in work with their band progress,
// elapsed and remaining time); otherwise one plain line per finished file.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct FileInWork {
    std::string input;
    std::size_t job;     // position in the plan
    std::string status;  // the last CallBack string of its work, e.g. "SetExposure:%42"
};

class BatchProgress {
public:
    // `sizes`: a measure of each job's work (its input's bytes), for the
    // estimate of the time left.
    BatchProgress(const std::vector<double>& sizes, bool quiet);
    ~BatchProgress();
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    void Finished(const std::string& input, std::size_t job, const std::string& failure);  // empty failure: done
    // Redraws the block, at most ten times a second (terminal only).
    void Show(const std::vector<FileInWork>& inWork, bool force = false);
    // Removes the block before other text goes to the terminal.
    void Clear();
    // A line for the user: above the block on a terminal, at once elsewhere;
    // nothing when quiet.
    void Note(const std::string& line);

private:
    void Draw(const std::vector<std::string>& block);

    const std::vector<double>& m_sizes;
    double m_totalSize = 0;
    double m_finishedSize = 0;
    std::size_t m_total;
    std::size_t m_done = 0;
    std::size_t m_failed = 0;
    bool m_quiet;
    bool m_terminal;
    int m_linesShown = 0;
    std::vector<std::string> m_pending;  // lines to go above the block
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
};

// "SetExposure:%42" -> 42; -1 when the string is no progress string.
int ProgressPercent(const std::string& status);
