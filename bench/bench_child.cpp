/*
 * Starts benchmark child processes and talks to them. start forks a prepared ChildCommand: its
 * stdout and stderr go to a truncated log file, and its stdin is a pipe whose write end stays in
 * in_. The log is read back through out_ into output_, and waitForLine scans output_ line by line
 * from searched_. stop closes both descriptors and ends the child. runToEnd instead collects the
 * child's stdout from a pipe until the child exits or the timeout passes.
 */
#include "bench_child.h"

#include "child_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Resetting to -1 makes a second call do nothing, so the destructor's stop after an explicit stop
// closes nothing twice.
void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
    }
    fd = -1;
}

} // namespace

bool BenchChild::start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                       const std::string& logPath)
{
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        return false;
    }
    // Straight into the log: a pipe nobody drains while a session runs would
    // stop a chatty child at its next write.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const rdptest::ChildCommand command(argv, environment);
    pid_ = ::fork();
    if (pid_ == 0) {
        command.exec(log, log, input[0]);
    }
    ::close(input[0]);
    if (log >= 0) {
        ::close(log);
    }
    in_ = input[1];
    // A second, read-only descriptor on the same file starts at offset 0 and follows whatever the
    // child appends.
    out_ = ::open(logPath.c_str(), O_RDONLY | O_CLOEXEC);
    return pid_ > 0;
}

void BenchChild::readAvailable(int timeoutMs)
{
    char buffer[4096];
    ssize_t n = 0;
    while (out_ >= 0 && (n = ::read(out_, buffer, sizeof(buffer))) > 0) {
        output_.append(buffer, static_cast<size_t>(n));
    }
    // The loop only ends with n at 0 or -1, so every call sleeps timeoutMs afterwards; output()
    // passes 0 to skip the wait.
    if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    }
}

bool BenchChild::waitForLine(const std::string& prefix, std::chrono::milliseconds timeout, std::string* rest)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Only whole lines not looked at before.
        size_t end;
        // searched_ survives across calls, so each line is tested only once; lines passed over are
        // never seen by a later prefix, and a last line without a newline waits. Example:
        // "A=1\nB=2\nC" with prefix "B=" gives rest "2" and searched_ 8.
        while ((end = output_.find('\n', searched_)) != std::string::npos) {
            const std::string line = output_.substr(searched_, end - searched_);
            searched_ = end + 1;
            if (line.rfind(prefix, 0) == 0) {
                if (rest) {
                    *rest = line.substr(prefix.size());
                }
                return true;
            }
        }
        // Checked only after the buffered lines, so a line already read still matches after the
        // child has exited.
        if (Clock::now() >= deadline || !running()) {
            return false;
        }
        readAvailable(50);
    }
}

bool BenchChild::writeLine(const std::string& line)
{
    const std::string text = line + "\n";
    return in_ >= 0 && ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool BenchChild::running()
{
    int status = 0;
    // WNOHANG gives 0 only while the child runs; once the child has been reaped, later calls fail,
    // so this stays false.
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
}

void BenchChild::stop()
{
    closeFd(in_);
    rdptest::endChild(pid_);
    closeFd(out_);
}

int runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             std::chrono::milliseconds timeout, std::string* output)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    const rdptest::ChildCommand command(argv, environment);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = ::fork();
    if (pid == 0) {
        command.exec(pipeFds[1], devNull, devNull);
    }
    ::close(pipeFds[1]);
    ::close(devNull);
    std::string collected;
    const auto deadline = Clock::now() + timeout;
    int status = -1;
    bool ended = false;
    while (pid > 0 && Clock::now() < deadline) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof(buffer));
            if (n > 0) {
                collected.append(buffer, static_cast<size_t>(n));
            }
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
    }
    // What it wrote just before it ended.
    char rest[4096];
    // The pipe is drained to end of file only after the child exited.
    for (ssize_t n; ended && (n = ::read(pipeFds[0], rest, sizeof(rest))) > 0;) {
        collected.append(rest, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    if (!ended) {
        rdptest::endChild(pid, SIGKILL, std::chrono::milliseconds(100));
        return -1;
    }
    if (output) {
        *output = collected;
    }
    // A child ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
