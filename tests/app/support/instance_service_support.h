#pragma once

// What the tests of the single-instance hand-over share: the running copy's
// service in a fixture of its own folder, a plain client of it, and the
// second user of the tests (nobody), whose programs stand in for another
// local user's.

#include "app/startup/HandOverTicket.h"
#include "app/startup/LocalSocketOwner.h"
#include "app/startup/RunningCopyProbe.h"
#include "app/startup/SingleInstanceServer.h"
#include "app/startup/SocketDiagnostics.h"
#include "app/startup/StartingCopyLock.h"
#include "build_slowdown.h"
#include "foundation/log/CommonLog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline const std::string kGreeting = "QevRemoteDesk-instance1";

// Commands the service handed over, from its thread.
class Commands {
public:
    SingleInstanceServer::CommandHandler handler()
    {
        return [this](const std::string& argument) {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(argument);
        };
    }
    std::vector<std::string> list() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    std::size_t count() const { return list().size(); }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        received.clear();
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> received;
};

// A fresh data folder for each test, and the service started from it.
class InstanceServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/instance_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        server.reset();
        // The start lock's file and any ticket stay behind in the folder.
        std::filesystem::remove_all(folder);
    }

    SingleInstanceServer::Options options(int firstPort)
    {
        SingleInstanceServer::Options o;
        o.firstPort = firstPort;
        o.portFolder = folder;
        o.greeting = kGreeting;
        return o;
    }
    // For a test whose own client must be served whole: the client deadline
    // has room for this build on a loaded machine, where a probe's thread may
    // not send its command within the program's one second (the service
    // then ends the connection with what it has, and the command is lost or
    // cut), and for a client served right after another user's flood.
    SingleInstanceServer::Options answeringOptions(int firstPort)
    {
        SingleInstanceServer::Options o = options(firstPort);
        o.clientDeadline = build_slowdown::scaled(o.clientDeadline);
        return o;
    }
    // Starts the service and waits until it listens.
    int startServer(SingleInstanceServer::Options o)
    {
        server = std::make_unique<SingleInstanceServer>(std::move(o), commands.handler());
        EXPECT_TRUE(server->start());
        EXPECT_NE(server->port(), 0);
        return server->port();
    }
    // The program's probe, with its deadline of one second, as a second
    // start that leaves no ticket makes it (one of the version before): the
    // service asks the kernel about its connection.
    static ProbeOptions probeOptions()
    {
        ProbeOptions o;
        o.greeting = kGreeting;
        o.ticketFolder.clear();
        return o;
    }
    // The probe of this version, which leaves its ticket in the service's
    // data folder.
    ProbeOptions ticketedProbe() const
    {
        ProbeOptions o = answeredProbe();
        o.ticketFolder = folder;
        return o;
    }
    // The probe of a test that expects the service to answer: the deadline has
    // room for this build on a loaded machine, where the service's thread may
    // take more than a second to greet; a service that never greets still
    // fails it.
    static ProbeOptions answeredProbe()
    {
        ProbeOptions o = probeOptions();
        o.deadline = build_slowdown::scaled(o.deadline);
        return o;
    }

    // No second start's ticket is left in the data folder or in the start
    // lock's own folder there.
    bool folderHoldsNoTicket() const
    {
        const std::string prefix = HandOverTicket::kNamePrefix;
        for (const std::string& place : {folder, folder + "/" + StartingCopyLock::kPrivateFolderName}) {
            const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(place.c_str()), ::closedir);
            while (const dirent* entry = entries ? ::readdir(entries.get()) : nullptr) {
                if (std::string(entry->d_name).rfind(prefix, 0) == 0) {
                    ADD_FAILURE() << "left in " << place << ": " << entry->d_name;
                    return false;
                }
            }
        }
        return true;
    }

    std::string folder;
    Commands commands;
    std::unique_ptr<SingleInstanceServer> server;
};

// A plain client of the service: connects, reads what comes, may send.
class RawClient {
public:
    explicit RawClient(int port) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd); }
    // Reads until the peer closes or the time is up.
    std::string readAll(std::chrono::milliseconds timeout = std::chrono::seconds(3))
    {
        return readUntil(timeout, std::string::npos);
    }
    std::string readGreeting() { return readUntil(std::chrono::seconds(3), kGreeting.size()); }
    void send(const std::string& text) { (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
    bool connected = false;
    const int fd;

private:
    // Reads until `enough` bytes came, the peer closes or the time is up.
    std::string readUntil(std::chrono::milliseconds timeout, std::size_t enough)
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char buffer[256];
        while (text.size() < enough) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd wait{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, enough - text.size()), 0);
            if (n <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
};

// The second user of the tests: another local user's programs.
constexpr uid_t kNobody = 65534;

// Runs work in a child process as the user nobody; its exit code is what work
// returns. -1 when no child could be made. The child of this threaded
// process must not allocate: work gets everything it needs made before.
pid_t forkAsNobody(const std::function<int()>& work);
// The child's exit code (128 and the signal when a signal ended it); -1 when
// it could not be waited for.
int exitCodeOf(pid_t pid);

// A socket listening on 127.0.0.1 or on every address, as the test makes it.
int listenOn(uint32_t address, uint16_t& port);

// The kernel's listener lookup with its diagnostics answering every question
// with outcome: refused, or without their TCP module.
local_socket_owner::ListenerOwnerLookup listenerLookupWithout(socket_diagnostics::Outcome outcome);

// The service and the probe log refusals; the logger's threads end with the
// tests (each test program adds it as its global environment).
class LoggerEnd : public ::testing::Environment {
public:
    void SetUp() override { ::setenv("QEV_LOG_UPLOAD_URL", "http://127.0.0.1:9/log/upload", 0); }
    void TearDown() override { CommonLog::freeInstance(); }
};
