// Job outputs reach stdout in the order of the inputs, whatever order the
// workers finish in, so that a report does not depend on -j.
#pragma once

#include <cstdio>
#include <map>
#include <string>

class OrderedOutput {
public:
    explicit OrderedOutput(std::FILE* stream = stdout) : m_stream(stream) {}

    // The output of the job at `position` in the plan; written once every
    // job before it has been.
    void Complete(std::size_t position, std::string text);
    // After an interruption, what finished is still shown, in order.
    void Flush();
    // A write failed (and was reported through stdout_errors).
    bool Failed() const { return m_failed; }

private:
    void Write(const std::string& text);

    std::FILE* m_stream;
    bool m_failed = false;
    std::size_t m_next = 0;
    std::map<std::size_t, std::string> m_waiting;
};
