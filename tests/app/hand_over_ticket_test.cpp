// The second start's ticket: a file of our own user, in a folder no one else
// may write, made a moment ago, admits the one connection whose port it
// names, once; nothing else passes for one.
#include "app/startup/HandOverTicket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;
constexpr uint16_t kPort = 41234;

class HandOverTicketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ticket_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        ::chmod(folder.c_str(), 0700);
        for (const uint16_t port : {kPort, static_cast<uint16_t>(kPort + 1)}) {
            const std::string path = pathOf(port);
            ::unlink(path.c_str());
            ::rmdir(path.c_str());
        }
        ::unlink((folder + "/target").c_str());
        ::rmdir(folder.c_str());
    }
    std::string pathOf(uint16_t port) const { return folder + "/" + HandOverTicket::fileName(port); }
    bool exists(uint16_t port) const
    {
        struct stat facts {};
        return ::lstat(pathOf(port).c_str(), &facts) == 0;
    }
    // A file at the ticket's place, as someone other than the probe made it.
    void plantFile(uint16_t port, mode_t mode = 0600) const
    {
        const int fd = ::open(pathOf(port).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ::close(fd);
    }

    std::string folder;
};

TEST_F(HandOverTicketTest, ATicketAdmitsItsOneConnectionOnceAndIsRemovedWithItsProbe)
{
    {
        const HandOverTicket ticket(folder, kPort);
        ASSERT_TRUE(ticket.made());
        EXPECT_TRUE(exists(kPort));
        EXPECT_FALSE(HandOverTicket::redeem(folder, kPort + 1)) << "another port";
        EXPECT_TRUE(HandOverTicket::redeem(folder, kPort));
        EXPECT_FALSE(exists(kPort));
        EXPECT_FALSE(HandOverTicket::redeem(folder, kPort)) << "one ticket admits one connection";
    }
    {
        const HandOverTicket ticket(folder, kPort);
        ASSERT_TRUE(ticket.made());
    }
    EXPECT_FALSE(exists(kPort)) << "the probe removes its ticket when it ends";
    EXPECT_FALSE(HandOverTicket::redeem(folder, kPort));
}

// A ticket left behind by a start that ended without removing it is made
// again by the next start that holds its port, with the time of now.
TEST_F(HandOverTicketTest, ALeftTicketIsMadeAgainWithTheTimeOfNow)
{
    plantFile(kPort);
    const timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, pathOf(kPort).c_str(), old, 0), 0);
    const HandOverTicket ticket(folder, kPort);
    EXPECT_TRUE(ticket.made());
    EXPECT_TRUE(HandOverTicket::redeem(folder, kPort));
}

// Only a regular file of ours, made within the lifetime, in a folder of ours
// that no one else may write, is a ticket; whatever is found at its place
// is taken.
TEST_F(HandOverTicketTest, NothingElsePassesForATicket)
{
    const auto now = std::chrono::system_clock::now();
    const struct {
        const char* name;
        std::function<void(const std::string& folder, const std::string& path)> make;
        std::chrono::system_clock::time_point redeemedAt;
        bool isTicket = false;
    } cases[] = {
        {"made a moment ago", [](const std::string&, const std::string&) {}, now, true},
        {"older than its lifetime", [](const std::string&, const std::string&) {},
         now + HandOverTicket::kLifetime + 1s},
        {"made later than now (the clock went back)", [](const std::string&, const std::string&) {},
         now - HandOverTicket::kLifetime - 1s},
        {"a link to a file of ours",
         [](const std::string& folder, const std::string& path) {
             const int fd = ::open((folder + "/target").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             ::close(fd);
             ::unlink(path.c_str());
             ASSERT_EQ(::symlink((folder + "/target").c_str(), path.c_str()), 0);
         },
         now},
        {"a folder",
         [](const std::string&, const std::string& path) { ::unlink(path.c_str()), ::mkdir(path.c_str(), 0700); }, now},
        {"in a folder the group may write",
         [](const std::string& folder, const std::string&) { ::chmod(folder.c_str(), 0770); }, now},
        {"in a folder everyone may write",
         [](const std::string& folder, const std::string&) { ::chmod(folder.c_str(), 01777); }, now},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plantFile(kPort);
        c.make(folder, pathOf(kPort));
        EXPECT_EQ(HandOverTicket::redeem(folder, kPort, c.redeemedAt), c.isTicket);
        ::chmod(folder.c_str(), 0700);
        ::rmdir(pathOf(kPort).c_str());
        ::unlink(pathOf(kPort).c_str());
    }
}

// As root: a file another user owns, or a folder another user owns, proves
// nothing about our user.
TEST_F(HandOverTicketTest, AFileOrFolderOfAnotherUserIsNoTicket)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give a file to another user (nobody)";
    }
    plantFile(kPort);
    ASSERT_EQ(::chown(pathOf(kPort).c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(HandOverTicket::redeem(folder, kPort)) << "a file of nobody's";

    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    plantFile(kPort);
    EXPECT_FALSE(HandOverTicket::redeem(folder, kPort)) << "in a folder of nobody's";
    const HandOverTicket ticket(folder, kPort + 1);
    EXPECT_FALSE(ticket.made()) << "in a folder of nobody's";
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
}

TEST_F(HandOverTicketTest, NoTicketIsMadeWhereOthersMayWriteOrNoFolderIs)
{
    ::chmod(folder.c_str(), 0777);
    EXPECT_FALSE(HandOverTicket(folder, kPort).made());
    EXPECT_FALSE(exists(kPort));
    ::chmod(folder.c_str(), 0700);
    EXPECT_FALSE(HandOverTicket(folder + "/missing", kPort).made());
    EXPECT_FALSE(HandOverTicket::redeem(folder + "/missing", kPort));
}

} // namespace
