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
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// Lines longer than the terminal would wrap and break the count of lines to redraw.
std::string Fit(std::string line, std::size_t width)
{
    if (width > 1 && line.size() > width - 1) {
        line.resize(width - 1);
    }
    return line;
}

}  // namespace

int ProgressPercent(const std::string& status)
{
    const std::size_t marker = status.find(":%");
    return marker == std::string::npos ? -1 : std::atoi(status.c_str() + marker + 2);
}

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

void BatchProgress::Clear()
{
    if (m_linesShown > 0) {
        std::fprintf(stderr, "\r\033[%dA\033[J", m_linesShown);
        std::fflush(stderr);
        m_linesShown = 0;
    }
}

void BatchProgress::Finished(const std::string& input, std::size_t job, const std::string& failure)
{
    ++(failure.empty() ? m_done : m_failed);
    m_finishedSize += m_sizes[job];
    if (m_quiet) {
        return;
    }
    Clear();
    const std::size_t count = m_done + m_failed;
    if (!failure.empty()) {
        std::fprintf(stderr, "imageeng: [%zu/%zu] failed %s: %s\n", count, m_total, input.c_str(), failure.c_str());
    } else if (!m_terminal) {
        std::fprintf(stderr, "imageeng: [%zu/%zu] done %s\n", count, m_total, input.c_str());
    }
    std::fflush(stderr);
}

void BatchProgress::Show(const std::vector<FileInWork>& inWork, bool force)
{
    if (!m_terminal) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - m_lastDraw < std::chrono::milliseconds(100)) {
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
            finished += m_sizes[file.job] * percent / 100.0;
        }
    }
    std::string remaining = "--:--";
    if (m_totalSize > 0 && finished > 0.01 * m_totalSize) {
        remaining = Clock(elapsed * (m_totalSize - finished) / finished);
    }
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
    std::string block = Fit(head, width) + "\n";
    int lines = 1;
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
        block += Fit(line, width) + "\n";
        ++lines;
    }
    Clear();
    std::fputs(block.c_str(), stderr);
    std::fflush(stderr);
    m_linesShown = lines;
}
