/*
 * Saves a variable's value on construction and puts it back on destruction, unsetting it if it was
 * not set before. The environment belongs to the whole process, so other threads should not use it
 * meanwhile, and overlapping objects for one name must end in reverse order.
 */
#pragma once

#include <optional>
#include <stdlib.h>
#include <string>

namespace sorvanite::test {

// Sets or unsets one environment variable for one test and restores what it was.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value)
        : m_name(std::move(name))
    {
        // Copied into a string, since the pointer from getenv() may not survive the setenv() that
        // follows.
        if (const char* previous = ::getenv(m_name.c_str()))
            m_previous = previous;
        set(value);
    }
    ~ScopedEnvironmentVariable() { set(m_previous); }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    void set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(m_name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

    std::string m_name;
    std::optional<std::string> m_previous;
};

} // namespace sorvanite::test
