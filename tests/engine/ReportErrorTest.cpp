// Error reports: a line on stderr, an ERROR record when enabled, a pause.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "OutputStuff.h"

namespace {

TEST(ReportError, WritesStderrLogsAtErrorAndPauses)
{
    // A FATAL threshold lies above ERROR and filters the record out, while the stderr line and the
    // pause must be the same in both rounds.
    for (const bool enabled : {true, false}) {
        LogCapture capture(enabled ? log4cplus::ERROR_LOG_LEVEL : log4cplus::FATAL_LOG_LEVEL);
        testing::internal::CaptureStderr();
        // A steady clock cannot jump when the system time is set. Just a lower bound is checked,
        // since a sleep may overrun.
        const auto start = std::chrono::steady_clock::now();
        ReportError("String too long");
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error:String too long\n");
        EXPECT_GE(elapsed, std::chrono::milliseconds(500));

        const auto records = capture.Records();
        if (enabled) {
            // Asserted, not expected: indexing an empty list in the next lines would be undefined.
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].level, 40000);
            // The record lacks the newline that ends the stderr line.
            EXPECT_EQ(records[0].message, "Error:String too long");
            EXPECT_NE(records[0].file.find("OutputStuff.h"), std::string::npos) << records[0].file;
            EXPECT_GT(records[0].line, 0);
        } else {
            EXPECT_TRUE(records.empty());
        }
    }
}

}  // namespace
