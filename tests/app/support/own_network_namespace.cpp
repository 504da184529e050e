/*
 * Gives a test a network namespace of its own, with its own port range and TIME_WAIT rows.
 * runAloneInOwnNamespace runs the binary again through /proc/self/exe with a gtest filter and the
 * marker variable set. It collects what the child prints in a temporary file and judges the child
 * by its exit status. The child, seeing insideOwnNamespace, calls enterOwnNamespace before any
 * /proc/sys write, may narrow the range, and then uses it up with fillLocalPortRange.
 */
#include "app/support/own_network_namespace.h"

#include "app/support/startup_test_support.h"
#include "machine_load.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

extern char** environ;

namespace {

constexpr char kInsideVariable[] = "QEV_TEST_IN_OWN_NETWORK_NAMESPACE";

bool writeSetting(const std::string& path, const std::string& value)
{
    std::ofstream file(path);
    file << value;
    return static_cast<bool>(file.flush());
}

bool loopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // IFF_UP is ORed in only after the flags were read, and && stops at the first failing call, so
    // errno names the step that failed; a new namespace starts with lo down.
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    ::close(fd);
    return up;
}

} // namespace

bool insideOwnNamespace()
{
    return std::getenv(kInsideVariable) != nullptr;
}

void enterOwnNamespace()
{
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << std::strerror(errno);
    ASSERT_TRUE(loopbackUp()) << std::strerror(errno);
    // With reuse off, a TIME_WAIT row's port is never given to a new connection, so the rows
    // fillLocalPortRange leaves really use the range up; 2000 to 65000 offers 63001 ports.
    ASSERT_TRUE(writeSetting("/proc/sys/net/ipv4/tcp_tw_reuse", "0"));
    ASSERT_TRUE(writeSetting("/proc/sys/net/ipv4/ip_local_port_range", "2000 65000"));
    ASSERT_TRUE(writeSetting("/proc/sys/net/ipv4/tcp_max_tw_buckets", "262144"));
}

void narrowLocalPortRange(int low, int high)
{
    ASSERT_TRUE(insideOwnNamespace()) << "the machine's own range is not the test's to narrow";
    ASSERT_TRUE(
        writeSetting("/proc/sys/net/ipv4/ip_local_port_range", std::to_string(low) + " " + std::to_string(high)));
}

bool fillLocalPortRange(int listener, uint16_t port, int ports)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Runs ports + 1 times: with ports = 3, the fourth attempt must already meet EADDRNOTAVAIL,
    // which is connect's answer when no local port is left.
    for (int i = 0; i <= ports; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            ::close(client);
            if (error == EADDRNOTAVAIL) {
                return true;
            }
            ADD_FAILURE() << "connection " << i << " to " << port << ": " << std::strerror(error);
            return false;
        }
        // Closing the client before the served end makes the client the side that closes first, so
        // its port stays held in TIME_WAIT.
        const int served = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(client);
        ::close(served);
    }
    ADD_FAILURE() << "the range of " << ports << " ports still had one after as many connections";
    return false;
}

void runAloneInOwnNamespace(const std::string& testName, std::chrono::seconds bound)
{
    const std::string self = "/proc/self/exe";
    const std::string filter = "--gtest_filter=" + testName;
    // A file of our own, made where no other user can have put one first.
    char output[] = "/tmp/own_namespace_output_XXXXXX";
    // O_CLOEXEC keeps this descriptor out of the child; the dup2 actions copy it onto standard
    // output and standard error, and the copies lose the flag.
    const int outputFd = ::mkostemp(output, O_CLOEXEC);
    ASSERT_GE(outputFd, 0) << std::strerror(errno);
    std::vector<std::string> envText = {std::string(kInsideVariable) + "=1"};
    for (char** e = environ; *e; ++e) {
        envText.push_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& entry : envText) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
    pid_t child = -1;
    // posix_spawn returns an error number instead of setting errno, hence strerror(spawned) below.
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outputFd);
    int status = 0;
    bool ended = false;
    bool overran = false;
    if (spawned == 0) {
        // A child past its bound is killed and then reaped with a blocking waitpid, so it never
        // stays a zombie.
        ended = waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, bound);
        if (!ended) {
            overran = true;
            ::kill(child, SIGKILL);
            ended = ::waitpid(child, &status, 0) == child;
        }
    }
    // The file is read and removed before any assertion, since a failing ASSERT returns at once.
    const std::string printed = readTextFile(output);
    std::remove(output);
    ASSERT_EQ(spawned, 0) << std::strerror(spawned);
    ASSERT_TRUE(ended);
    std::printf("%s", printed.c_str());
    ASSERT_FALSE(overran) << "still running after " << bound.count() << " s, load " << machine_load::lastMinute()
                          << "; it printed:\n"
                          << printed;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
}
