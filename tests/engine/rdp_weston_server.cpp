#include "rdp_weston_server.h"

#include "build_slowdown.h"
#include "child_command.h"
#include "peers/fake_cloud_host_tls.h"
#include "rdp_shadow_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace rdptest {
namespace {

using Clock = std::chrono::steady_clock;

bool writeFile(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

std::string argb(uint32_t rgb)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0xff%06x", rgb & 0xFFFFFF);
    return text;
}

// The inode of the socket listening on 127.0.0.1:port, 0 when none does.
unsigned long listeningInode(int port)
{
    char local[32];
    std::snprintf(local, sizeof(local), "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        fields >> slot >> localAddress >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (localAddress == local && state == "0A") {
            return inode;
        }
    }
    return 0;
}

// True when process pid holds the socket listening on 127.0.0.1:port: a
// connection alone could reach another test's server that took the port.
bool listensOn(pid_t pid, int port)
{
    const unsigned long inode = listeningInode(port);
    if (inode == 0) {
        return false;
    }
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (!fds) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(fds)) {
        char target[64] = {};
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof(target) - 1);
        found = found || (n > 0 && wanted == target);
    }
    ::closedir(fds);
    return found;
}

} // namespace

bool WestonServer::writeFiles(const Options& options)
{
    fakehost::TlsIdentity identity;
    if (!fakehost::makeSelfSignedIdentity("127.0.0.1", identity)) {
        error_ = "OpenSSL made no key and certificate";
        return false;
    }
    // No idle blanking or lock screen during a test; the input panel would
    // be one more client to start on a loaded machine.
    const std::string config = "[core]\nidle-time=0\n"
                               "[shell]\nbackground-color=" +
                               argb(options.background) + "\npanel-color=" + argb(options.panel) +
                               "\npanel-position=top\nlocking=false\n"
                               "[input-method]\npath=\n";
    if (!writeFile(scratch_ + "/key.pem", identity.privateKeyPem) ||
        !writeFile(scratch_ + "/cert.pem", identity.certificatePem) || !writeFile(scratch_ + "/weston.ini", config) ||
        ::mkdir((scratch_ + "/runtime").c_str(), 0700) != 0) {
        error_ = "cannot write Weston's files in " + scratch_;
        return false;
    }
    return true;
}

bool WestonServer::start(const Options& options)
{
    if (!haveProgram("weston")) {
        unavailable_ = true;
        error_ = "weston is not installed (./scripts/install-deps.sh)";
        return false;
    }
    char scratch[] = "/tmp/rdp-weston-XXXXXX";
    if (!::mkdtemp(scratch)) {
        error_ = "no scratch folder";
        return false;
    }
    scratch_ = scratch;
    if (!writeFiles(options)) {
        stop();
        return false;
    }

    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freeTcpPort();
        const std::string logPath = scratch_ + "/weston.log";
        std::remove(logPath.c_str());
        const ChildCommand command(
            {"weston", "--backend=rdp-backend.so", "--no-clients-resize", "--width=" + std::to_string(options.width),
             "--height=" + std::to_string(options.height), "--address=127.0.0.1", "--port=" + std::to_string(port_),
             "--rdp-tls-cert=" + scratch_ + "/cert.pem", "--rdp-tls-key=" + scratch_ + "/key.pem",
             "--config=" + scratch_ + "/weston.ini", "--log=" + logPath},
            // The panel's launcher opens weston-terminal, which runs $SHELL:
            // cat holds the terminal open and reads nothing but its own
            // terminal, and ends with it.
            {"XDG_RUNTIME_DIR=" + scratch_ + "/runtime", "WLOG_LEVEL=INFO", "SHELL=/bin/cat"},
            {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY"});
        const int out = ::open((scratch_ + "/output.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        pid_ = ::fork();
        if (pid_ == 0) {
            command.exec(out, out);
        }
        if (out >= 0) {
            ::close(out);
        }
        // Weston loads its backend and binds in a few hundred milliseconds;
        // a loaded machine may take seconds. One that ended lost its bind
        // (or lacks the backend) and is tried again on another port.
        const auto ready = Clock::now() + build_slowdown::scaled(std::chrono::seconds(10));
        while (Clock::now() < ready && childRunning(pid_) && !listensOn(pid_, port_)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (childRunning(pid_) && listensOn(pid_, port_)) {
            return true;
        }
        // A Weston built without the RDP backend says so and ends.
        if (log().find("Failed to load module") != std::string::npos) {
            unavailable_ = true;
            break;
        }
        if (childRunning(pid_)) {
            break;
        }
    }
    error_ = std::string("weston did not start (") + (childRunning(pid_) ? "still starting" : "ended") + "): " + log();
    stop();
    return false;
}

void WestonServer::stop()
{
    endChild(pid_, SIGTERM);
    if (!scratch_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
        scratch_.clear();
    }
}

std::string WestonServer::log() const
{
    return childLog(scratch_ + "/weston.log") + childLog(scratch_ + "/output.log");
}

} // namespace rdptest
