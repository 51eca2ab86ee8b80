/*
 * Keeps the tally of finished jobs and paints the progress block on stderr with terminal escape
 * sequences. Finished adds to the counts and to the finished size, and passes lines to Note, which
 * queues them on a terminal and prints them at once elsewhere. Show turns those totals and the
 * percentages of the files in work into a bar, an estimate and one line per file, then hands them
 * to Draw. Draw writes the queued lines and the block together and remembers the block's height,
 * which the next drawing needs to find its top.
 */
#include "BatchProgress.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kBarWidth = 24;
constexpr std::size_t kMaxFileLines = 16;

std::string Clock(double seconds)
{
    // Rounded before it is split, so 59.7 seconds gives 1:00 and not 0:60; 3725 gives 1:02:05.
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::size_t TerminalWidth()
{
    // A terminal may report zero columns, which counts as unknown here, like a failed ioctl.
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// Lines longer than the terminal would wrap and break the count of lines to redraw.
std::string Fit(std::string line, std::size_t width)
{
    // The last column stays free: at width 80 a line is cut to 79 bytes.
    if (width > 1 && line.size() > width - 1) {
        line.resize(width - 1);
    }
    return line;
}

}  // namespace

int ProgressPercent(const std::string& status)
{
    // Text after the marker that does not begin with a number reads as 0.
    const std::size_t marker = status.find(":%");
    return marker == std::string::npos ? -1 : std::atoi(status.c_str() + marker + 2);
}

// m_sizes refers to the caller's vector, which must outlive this object and stay indexed by job.
BatchProgress::BatchProgress(const std::vector<double>& sizes, bool quiet)
    : m_sizes(sizes),
      m_total(sizes.size()),
      m_quiet(quiet),
      m_terminal(!quiet && isatty(STDERR_FILENO)),
      m_start(std::chrono::steady_clock::now())
{
    for (double size : sizes) {
        m_totalSize += size;
    }
}

BatchProgress::~BatchProgress() { Clear(); }

// Every change of the block is one write that draws over what is shown,
// line by line, and clears only what is left over below: the terminal
// never shows the block gone between a clear and a repaint.
void BatchProgress::Draw(const std::vector<std::string>& block)
{
    // Each drawn line ends in a newline, so the cursor rests just below the block and going up by
    // its height reaches the first line. With nothing shown the move is left out, as terminals
    // take a count of 0 as 1.
    std::string frame = m_linesShown > 0 ? "\r\033[" + std::to_string(m_linesShown) + "A" : std::string();
    const std::size_t lines = m_pending.size() + block.size();
    for (const std::string& line : m_pending) {
        frame += line + "\033[K\n";
    }
    for (const std::string& line : block) {
        frame += line + "\033[K\n";
    }
    // Queued lines take over the block's top rows: with 3 rows shown, 1 queued line and a new
    // block of 2 cover them exactly, while a block of 1 leaves a row to clear.
    if (lines < static_cast<std::size_t>(m_linesShown)) {
        frame += "\033[J";
    }
    std::fwrite(frame.data(), 1, frame.size(), stderr);
    std::fflush(stderr);
    m_pending.clear();
    // Queued lines are not counted, so later drawings leave them standing as ordinary text.
    m_linesShown = static_cast<int>(block.size());
}

void BatchProgress::Clear()
{
    // An empty block still brings out the queued lines, then leaves the height at 0, so a repeated
    // call writes nothing.
    if (m_linesShown > 0 || !m_pending.empty()) {
        Draw({});
    }
}

void BatchProgress::Note(const std::string& line)
{
    if (m_quiet) {
        return;
    }
    if (m_terminal) {
        m_pending.push_back(line);  // above the block, at its next drawing
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
}

void BatchProgress::Finished(const std::string& input, std::size_t job, const std::string& failure)
{
    ++(failure.empty() ? m_done : m_failed);
    // A failed job's size counts too, since its work is no longer ahead.
    m_finishedSize += m_sizes[job];
    if (m_quiet) {
        return;
    }
    const std::string count = "[" + std::to_string(m_done + m_failed) + "/" + std::to_string(m_total) + "]";
    if (!failure.empty()) {
        Note("imageeng: " + count + " failed " + input + ": " + failure);
    } else if (!m_terminal) {
        Note("imageeng: " + count + " done " + input);
    }
}

void BatchProgress::Show(const std::vector<FileInWork>& inWork, bool force)
{
    if (!m_terminal) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Queued lines lift the time limit, so a failure appears at the next call.
    if (!force && m_pending.empty() && now - m_lastDraw < std::chrono::milliseconds(100)) {
        return;
    }
    m_lastDraw = now;
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    // Work is measured in input bytes, files in work by their band progress,
    // so the estimate holds for mixed sizes and moves while the first files run.
    double finished = m_finishedSize;
    for (const FileInWork& file : inWork) {
        const int percent = ProgressPercent(file.status);
        if (percent > 0 && percent <= 100) {
            // A file of size 200 at 42% adds 84; one without a percentage adds nothing.
            finished += m_sizes[file.job] * percent / 100.0;
        }
    }
    std::string remaining = "--:--";
    // Below 1% of the work the rate says too little. After that, 30 seconds for 25 of 100 gives 30
    // * 75 / 25, shown as 1:30.
    if (m_totalSize > 0 && finished > 0.01 * m_totalSize) {
        remaining = Clock(elapsed * (m_totalSize - finished) / finished);
    }
    // Sizes that add up to 0 show a full bar, which avoids the division.
    const int filled = m_totalSize > 0 ? static_cast<int>(finished * kBarWidth / m_totalSize) : kBarWidth;
    std::string bar(static_cast<std::size_t>(kBarWidth), '-');
    for (int i = 0; i < filled && i < kBarWidth; ++i) {
        bar[static_cast<std::size_t>(i)] = '#';
    }
    char head[256];
    std::snprintf(head, sizeof head, "[%s] %zu of %zu done%s%s, %s elapsed, about %s left", bar.c_str(),
                  m_done + m_failed, m_total, m_failed ? ", failed " : "",
                  m_failed ? std::to_string(m_failed).c_str() : "", Clock(elapsed).c_str(), remaining.c_str());

    const std::size_t width = TerminalWidth();
    std::vector<std::string> block = {Fit(head, width)};
    // Files past the limit get no line but have already counted in the bar.
    for (std::size_t i = 0; i < inWork.size() && i < kMaxFileLines; ++i) {
        const std::string& status = inWork[i].status;
        const int percent = ProgressPercent(status);
        std::string line = "  " + BaseName(inWork[i].input);
        if (percent >= 0) {
            line += "  " + status.substr(0, status.find(":%")) + " " + std::to_string(percent) + "%";
        } else if (!status.empty()) {
            std::string final = status;  // "SetExposure:OK": done, the file is being saved
            const std::size_t colon = final.find(':');
            if (colon != std::string::npos) {
                final[colon] = ' ';
            }
            line += "  " + final;
        }
        block.push_back(Fit(line, width));
    }
    Draw(block);
}
