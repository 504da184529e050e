// One of the engine's environment settings set (or unset) for a test and
// given back its earlier value when the test ends, so that what one test
// sets does not reach the tests after it in the same program.
// Threads: made and dropped on the test's thread, while no thread of the
// test reads the environment (setenv is not safe beside getenv).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace rdptest {

class ScopedSetting {
public:
    // value null: the variable is unset for the test.
    ScopedSetting(const char* name, const char* value) : name_(name)
    {
        if (const char* before = std::getenv(name)) {
            before_ = before;
        }
        set(value);
    }
    ~ScopedSetting() { set(before_ ? before_->c_str() : nullptr); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

    void set(const char* value)
    {
        if (value) {
            ::setenv(name_.c_str(), value, 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::optional<std::string> before_;
};

} // namespace rdptest
