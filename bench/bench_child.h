// Child processes of the client benchmark that talk through pipes: the fake
// cloud service and the local stack print what a client needs on their
// standard output and take commands on their standard input; X tools
// (xdotool) run to their end. Built on the tests' ChildCommand: everything
// is prepared before fork.
//
// Threads: one owner thread; a BenchChild is not copyable and ends its
// process (SIGTERM, then SIGKILL) when destroyed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class BenchChild {
public:
    BenchChild() = default;
    ~BenchChild() { stop(); }
    BenchChild(const BenchChild&) = delete;
    BenchChild& operator=(const BenchChild&) = delete;

    // Starts argv with the environment overrides ("NAME=value"); its output
    // (stdout and stderr) goes to logPath, which waitForLine and output read.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::string& logPath);
    // Waits for a line that begins with prefix; its remainder in rest.
    bool waitForLine(const std::string& prefix, std::chrono::milliseconds timeout, std::string* rest = nullptr);
    // Writes one line to the child's stdin.
    bool writeLine(const std::string& line);
    bool running();
    void stop();

    pid_t pid() const { return pid_; }
    const std::string& output()
    {
        readAvailable(0);
        return output_;
    }

private:
    void readAvailable(int timeoutMs);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1; // the log, read back
    std::string output_;
    size_t searched_ = 0;
};

// Runs a program to its end (at most timeout); its exit code (-1 when it did
// not run or end) and, when asked, its standard output.
int runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             std::chrono::milliseconds timeout, std::string* output = nullptr);
