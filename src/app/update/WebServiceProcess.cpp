/*
 * Finds, stops and starts the local web-service program without a shell. find walks the numeric
 * entries of /proc and keeps those whose executable's file name equals programName and whose
 * owner, by options.ownerOf, is this process's effective user. stop opens a pidfd for each, checks
 * name and owner again, and sends SIGTERM through it. It then polls the pidfds until all have
 * ended or stopGrace passes, and kills the rest. start spawns the fixed argument list and leaves a
 * detached thread to reap the child.
 */
#include "app/update/WebServiceProcess.h"

#include "app/files/UniqueFd.h"
#include "build_settings.h"
#include "foundation/log/CommonLog.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A pidfd keeps naming the process it was opened for, so no signal can reach
// a newcomer that reused the number after the check.
int openProcess(pid_t pid)
{
    // The raw syscall returns -1 when the process is already gone, which stop treats as gone
    // meanwhile.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool signalProcess(int pidfd, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

// A pidfd turns readable once its process has ended (zombies count).
bool hasEnded(int pidfd)
{
    pollfd wait{pidfd, POLLIN, 0};
    // Zero timeout: one look without waiting; stop's loop does the waiting.
    return ::poll(&wait, 1, 0) > 0;
}

bool isNumber(const char* text)
{
    // An empty name is not a number; "1234" passes, "self" and "12a" do not.
    if (!*text) {
        return false;
    }
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

WebServiceProcess::Options WebServiceProcess::defaults()
{
    Options options;
    options.programName = build_settings::QEV_WEB_SERVICE_PROGRAM;
    options.startCommand = splitCommand(build_settings::QEV_WEB_SERVICE_START_COMMAND);
    return options;
}

WebServiceProcess::WebServiceProcess(Options options) : options(std::move(options)) {}

std::optional<uid_t> WebServiceProcess::realOwnerOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The first number of the "Uid:" line is the real id: a tab-separated "Uid:" line reading
        // 1000 1001 1001 1001 gives 1000. A "Uid:" line without a number gives none without
        // reading further lines.
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream ids(line.substr(4));
            unsigned long uid = 0;
            if (ids >> uid) {
                return static_cast<uid_t>(uid);
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string WebServiceProcess::executableNameOf(pid_t pid)
{
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink adds no zero byte, so length bounds the text and one byte of the buffer stays
    // spare. A failure, for example a process gone or not readable, gives empty text, which never
    // equals the non-empty programName that find and stop compare against.
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) {
        return std::string();
    }
    std::string path(target, static_cast<std::size_t>(length));
    const std::string deleted = " (deleted)";
    // "/opt/svc/websvc (deleted)" gives "websvc", so a copy whose executable was replaced on disk
    // is still found.
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        path.resize(path.size() - deleted.size());
    }
    // With no slash, rfind gives npos and npos + 1 wraps to 0, keeping the whole text.
    return path.substr(path.rfind('/') + 1);
}

std::vector<std::string> WebServiceProcess::splitCommand(const std::string& command)
{
    std::vector<std::string> parts;
    std::istringstream text(command);
    std::string part;
    // "/usr/bin/svc;--port;8443" gives three parts; "a;;b" gives two, the empty middle part
    // dropped.
    while (std::getline(text, part, ';')) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

std::vector<pid_t> WebServiceProcess::find() const
{
    std::vector<pid_t> found;
    // No name: nothing is found, so stop signals nothing.
    if (options.programName.empty()) {
        return found;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) {
        return found;
    }
    // This process is excluded even when it runs under the same file name, so the client never
    // signals itself.
    const pid_t self = ::getpid();
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!isNumber(entry->d_name)) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        if (pid == self || executableNameOf(pid) != options.programName) {
            continue;
        }
        // The target's real id is compared with our effective id; a process gone by now gives none
        // and is skipped.
        const std::optional<uid_t> owner = options.ownerOf(pid);
        if (owner && *owner == user) {
            found.push_back(pid);
        }
    }
    return found;
}

int WebServiceProcess::stop() const
{
    std::vector<UniqueFd> signalled;
    for (const pid_t pid : find()) {
        UniqueFd pidfd(openProcess(pid));
        if (!pidfd.valid()) {
            continue; // gone meanwhile
        }
        // Checked again through the pidfd's process: the number may have been reused.
        const std::optional<uid_t> owner = options.ownerOf(pid);
        // A failed recheck or a failed SIGTERM skips the process; its pidfd is closed when pidfd
        // leaves scope.
        if (executableNameOf(pid) != options.programName || !owner || *owner != ::geteuid() ||
            !signalProcess(pidfd.get(), SIGTERM)) {
            continue;
        }
        CommonLog::instance()->log(INFO, "installWebServiceCertificate", "stopping %s (%d)",
                                   options.programName.c_str(), static_cast<int>(pid));
        signalled.push_back(std::move(pidfd));
    }
    // The grace time counts from after the last SIGTERM; with 1000 ms and 20 ms sleeps the loop
    // runs about 50 rounds at most.
    const Clock::time_point deadline = Clock::now() + options.stopGrace;
    auto allEnded = [&signalled] {
        for (const UniqueFd& pidfd : signalled) {
            if (!hasEnded(pidfd.get())) {
                return false;
            }
        }
        return true;
    };
    // Ends as soon as every signalled process has ended; with none signalled allEnded is true at
    // once and nothing is waited for.
    while (!allEnded() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const UniqueFd& pidfd : signalled) {
        if (!hasEnded(pidfd.get())) {
            CommonLog::instance()->log(WARN, "installWebServiceCertificate", "%s ignored SIGTERM: killed",
                                       options.programName.c_str());
            // The SIGKILL result is neither checked nor awaited, and the count returned is of
            // processes signalled, not killed.
            signalProcess(pidfd.get(), SIGKILL);
        }
    }
    return static_cast<int>(signalled.size());
}

bool WebServiceProcess::start() const
{
    if (options.startCommand.empty()) {
        return false;
    }
    // A path, not a name to look up in PATH.
    if (options.startCommand.front().empty() || options.startCommand.front()[0] != '/') {
        CommonLog::instance()->log(ERROR, "installWebServiceCertificate", "start command is not an absolute path: %s",
                                   options.startCommand.front().c_str());
        return false;
    }
    // argv points into the strings of options, which outlive the posix_spawn call; the const_cast
    // only meets argv's type, and the list must end with null.
    std::vector<char*> argv;
    for (const std::string& part : options.startCommand) {
        argv.push_back(const_cast<char*>(part.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn reports failure by its return value, not errno, hence strerror(error); the child
    // gets this process's environment.
    const int error = ::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        CommonLog::instance()->log(ERROR, "installWebServiceCertificate", "cannot start %s: %s", argv[0],
                                   std::strerror(error));
        return false;
    }
    // Reaped when it ends, so that a service that stops early leaves no zombie.
    std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
    return true;
}
