#pragma once

#include <gtest/gtest.h>
#include <string>

namespace sorvanite::test {

// Captures what is written to the standard error from its making until taken(), and ends the
// capture however the test leaves (a failed assertion returns early), so the next capture can
// begin.
class CapturedStandardError {
public:
    CapturedStandardError() { testing::internal::CaptureStderr(); }
    ~CapturedStandardError()
    {
        if (!m_taken)
            testing::internal::GetCapturedStderr();
    }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    // What was written; ends the capture. Called once.
    std::string taken()
    {
        m_taken = true;
        return testing::internal::GetCapturedStderr();
    }

private:
    bool m_taken = false;
};

} // namespace sorvanite::test
