#pragma once

#include "assistant/DeviceLanguageModel.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace sorvanite::test {

// A device language model for tests: the availability and the answer are set by the test, every
// question is recorded, and an answer can be held back until the test releases it.
class FakeDeviceLanguageModel final : public DeviceLanguageModel {
public:
    struct Question {
        std::string instructions;
        std::string prompt;
    };

    explicit FakeDeviceLanguageModel(Availability availability = Availability::available,
                                     std::expected<std::string, std::string> answer = std::string("Device answer"))
        : m_availability(availability)
        , m_answer(std::move(answer))
    {
    }

    Availability availability() const override { return m_availability; }

    std::expected<std::string, std::string> respond(std::string_view instructions, std::string_view prompt) override
    {
        std::unique_lock lock(m_mutex);
        m_questions.push_back({std::string(instructions), std::string(prompt)});
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_holding; });
        return m_answer;
    }

    std::vector<Question> questions() const
    {
        std::lock_guard lock(m_mutex);
        return m_questions;
    }

    // Answers wait until release() from now on.
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }

    // Blocks until `count` questions have arrived.
    void waitForQuestions(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_questions.size() >= count; });
    }

    void release()
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        m_changed.notify_all();
    }

private:
    Availability m_availability;
    std::expected<std::string, std::string> m_answer;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Question> m_questions;
    bool m_holding = false;
};

} // namespace sorvanite::test
