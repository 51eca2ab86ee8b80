#include "OrderedOutput.h"

#include <cerrno>

#include "../StdoutErrors.h"

void OrderedOutput::Complete(std::size_t position, std::string text)
{
    m_waiting.emplace(position, std::move(text));
    while (!m_waiting.empty() && m_waiting.begin()->first == m_next) {
        Write(m_waiting.begin()->second);
        m_waiting.erase(m_waiting.begin());
        ++m_next;
    }
}

void OrderedOutput::Flush()
{
    for (const auto& entry : m_waiting) {
        Write(entry.second);
    }
    m_waiting.clear();
}

// After a failed write nothing more is written: the report is broken
// already, and the error has been said once.
void OrderedOutput::Write(const std::string& text)
{
    if (text.empty() || m_failed) {
        return;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), m_stream) != text.size() || std::fflush(m_stream) != 0) {
        m_failed = true;
        stdout_errors::Report(errno);
        std::clearerr(m_stream);  // said once here, not again at exit
    }
}
