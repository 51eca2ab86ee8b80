#include "OrderedOutput.h"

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

void OrderedOutput::Write(const std::string& text)
{
    if (!text.empty()) {
        std::fwrite(text.data(), 1, text.size(), m_stream);
        std::fflush(m_stream);
    }
}
