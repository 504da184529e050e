// Child processes of the threaded test and bench programs (X servers, RDP
// servers, X clients). Made ready before fork: the child of a threaded
// process may only make async-signal-safe calls (another thread can hold an
// allocator lock, ASan's among them, for ever in the child), so it only
// redirects descriptors and execs the prepared arrays.
// Threads: a ChildCommand is built and used by one thread; childRunning and
// endChild reap only the pid they are given.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace rdptest {

class ChildCommand {
public:
    // argv[0] is looked up on PATH; overrides ("NAME=value") replace or add
    // to this process's environment, and variables named in unset go.
    ChildCommand(const std::vector<std::string>& argv, const std::vector<std::string>& overrides,
                 const std::vector<std::string>& unset = {})
        : argvText_(argv), envText_(overrides)
    {
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool dropped = false;
            for (const std::string& o : overrides) {
                dropped = dropped || o.compare(0, name.size() + 1, name + "=") == 0;
            }
            for (const std::string& u : unset) {
                dropped = dropped || u == name;
            }
            if (!dropped) {
                envText_.push_back(entry);
            }
        }
        for (std::string& a : argvText_) {
            argv_.push_back(a.data());
        }
        argv_.push_back(nullptr);
        for (std::string& e : envText_) {
            envp_.push_back(e.data());
        }
        envp_.push_back(nullptr);
    }

    // In the child: makes in, out and err (those given) the standard input,
    // output and error, then runs the command; exit code 127 when it cannot.
    [[noreturn]] void exec(int out = -1, int err = -1, int in = -1) const
    {
        if (in >= 0) {
            ::dup2(in, 0);
        }
        if (out >= 0) {
            ::dup2(out, 1);
        }
        if (err >= 0) {
            ::dup2(err, 2);
        }
        ::execvpe(argv_[0], argv_.data(), envp_.data());
        ::_exit(127);
    }

private:
    std::vector<std::string> argvText_;
    std::vector<std::string> envText_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// True while the child runs; once it has ended it is reaped and pid set to
// -1, so that nothing signals a number the system may have given away.
inline bool childRunning(pid_t& pid)
{
    int status = 0;
    if (pid <= 0) {
        return false;
    }
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        return true;
    }
    pid = -1;
    return false;
}

// What a child has written so far to the log file at path (empty while
// there is none).
inline std::string childLog(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sends signal, then SIGKILL once grace has passed; reaps the child and
// forgets its pid.
inline void endChild(pid_t& pid, int signal = SIGTERM, std::chrono::milliseconds grace = std::chrono::seconds(3))
{
    if (pid <= 0) {
        return;
    }
    ::kill(pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

} // namespace rdptest
