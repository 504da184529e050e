// The second start's ticket: a file of our own user, in a folder no one else
// may write, made a moment ago and locked still by the start that made it,
// admits the one connection whose port it names, once; nothing else passes
// for one.
#include "app/startup/HandOverTicket.h"
#include "app/startup/StartingCopyLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
        std::filesystem::remove_all(folder);
    }
    std::string pathOf(uint16_t port) const { return folder + "/" + HandOverTicket::fileName(port); }
    bool exists(uint16_t port) const
    {
        struct stat facts {};
        return ::lstat(pathOf(port).c_str(), &facts) == 0;
    }
    // A file at the ticket's place, as someone other than the probe made it,
    // or as a start left it that has ended since: no one holds its lock.
    void plantFile(uint16_t port, mode_t mode = 0600) const
    {
        const int fd = ::open(pathOf(port).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ::close(fd);
    }
    // The lock a living start holds on its ticket; -1 when it could not be
    // had. The caller closes it.
    int holdLock(uint16_t port) const
    {
        const int fd = ::open(pathOf(port).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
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
// that no one else may write, and locked by the start that made it, is a
// ticket; whatever is found at its place is taken.
TEST_F(HandOverTicketTest, NothingElsePassesForATicket)
{
    const auto now = std::chrono::system_clock::now();
    const struct {
        const char* name;
        std::function<void(const std::string& folder, const std::string& path)> make;
        std::chrono::system_clock::time_point redeemedAt;
        bool isTicket = false;
        bool heldByALivingStart = true;
    } cases[] = {
        {"made a moment ago", [](const std::string&, const std::string&) {}, now, true},
        {"made a moment ago by a start that has ended since", [](const std::string&, const std::string&) {}, now, false,
         false},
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
        const int lock = c.heldByALivingStart ? holdLock(kPort) : -1;
        ASSERT_TRUE(lock >= 0 || !c.heldByALivingStart);
        c.make(folder, pathOf(kPort));
        EXPECT_EQ(HandOverTicket::redeem(folder, kPort, c.redeemedAt), c.isTicket);
        if (lock >= 0) {
            ::close(lock);
        }
        ::chmod(folder.c_str(), 0700);
        ::rmdir(pathOf(kPort).c_str());
        ::unlink(pathOf(kPort).c_str());
    }
}

// As root: a file another user owns proves nothing about our user; where
// the data folder is another user's, the ticket lies in a folder of our own
// in it, as the start lock does, and a file planted in the data folder
// itself is none.
TEST_F(HandOverTicketTest, AFileOrFolderOfAnotherUserIsNoTicket)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give a file to another user (nobody)";
    }
    plantFile(kPort);
    const int lock = holdLock(kPort);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::chown(pathOf(kPort).c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(HandOverTicket::redeem(folder, kPort)) << "a file of nobody's";
    ::close(lock);

    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    plantFile(kPort);
    const int plantedLock = holdLock(kPort);
    ASSERT_GE(plantedLock, 0);
    EXPECT_FALSE(HandOverTicket::redeem(folder, kPort)) << "in a folder of nobody's";
    ::close(plantedLock);
    {
        const HandOverTicket ticket(folder, kPort + 1);
        ASSERT_TRUE(ticket.made());
        struct stat facts {};
        ASSERT_EQ(
            ::lstat((folder + "/" + StartingCopyLock::kPrivateFolderName + "/" + HandOverTicket::fileName(kPort + 1))
                        .c_str(),
                    &facts),
            0);
        EXPECT_EQ(facts.st_uid, 0u);
        EXPECT_TRUE(HandOverTicket::redeem(folder, kPort + 1));
    }
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
}

// A data folder others may write (made by the user, or under umask 002;
// the program leaves an existing folder's mode alone) holds no ticket: the
// ticket lies where the start lock lies, in the lock's own folder, and is
// found there; a file planted in the data folder itself is none.
TEST_F(HandOverTicketTest, WhereOthersMayWriteTheTicketLiesBesideTheStartLock)
{
    for (const mode_t mode : {0775, 0777, 01777}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
        plantFile(kPort);
        const int lock = holdLock(kPort);
        EXPECT_FALSE(HandOverTicket::redeem(folder, kPort)) << "planted in the data folder";
        ::close(lock);
        {
            const HandOverTicket ticket(folder, kPort + 1);
            ASSERT_TRUE(ticket.made());
            const std::string privateFolder = folder + "/" + StartingCopyLock::kPrivateFolderName;
            struct stat facts {};
            ASSERT_EQ(::lstat((privateFolder + "/" + HandOverTicket::fileName(kPort + 1)).c_str(), &facts), 0);
            ASSERT_EQ(::lstat(privateFolder.c_str(), &facts), 0);
            EXPECT_EQ(facts.st_mode & 0777, 0700u);
            EXPECT_TRUE(HandOverTicket::redeem(folder, kPort + 1));
            EXPECT_FALSE(HandOverTicket::redeem(folder, kPort + 1)) << "one ticket admits one connection";
        }
        std::filesystem::remove_all(folder + "/" + StartingCopyLock::kPrivateFolderName);
        ::unlink(pathOf(kPort).c_str());
    }
}

// The lock's own folder made wider than the user's by hand is no place a
// ticket is found in until a start narrows it again.
TEST_F(HandOverTicketTest, APrivateFolderOthersMayWriteHoldsNoTicketUntilNarrowed)
{
    ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    const HandOverTicket ticket(folder, kPort);
    ASSERT_TRUE(ticket.made());
    const std::string privateFolder = folder + "/" + StartingCopyLock::kPrivateFolderName;
    ASSERT_EQ(::chmod(privateFolder.c_str(), 0777), 0);
    EXPECT_FALSE(HandOverTicket::redeem(folder, kPort));
    EXPECT_TRUE(HandOverTicket(folder, kPort + 1).made()) << "made again, and narrowed";
}

// A start that ended without removing its ticket (killed) leaves it
// unlocked: the next start removes it as it makes its own. A ticket locked
// still is a live start's and stays, and nothing but a file of ours with a
// ticket's name is touched.
TEST_F(HandOverTicketTest, AStartRemovesTheTicketsOfStartsThatAreGoneAndNoOthers)
{
    const std::string held = HandOverTicket::fileName(kPort + 2);
    const struct {
        const char* name;
        std::string fileName;
        std::function<void(const std::string& path)> make;
        bool removed;
    } cases[] = {
        {"a ticket of a start that was killed", HandOverTicket::fileName(kPort + 1), nullptr, true},
        {"a ticket of the highest port", HandOverTicket::fileName(65535), nullptr, true},
        {"a ticket a live start holds", held, nullptr, false},
        {"a port's name with a zero ahead", std::string(HandOverTicket::kNamePrefix) + "01234", nullptr, false},
        {"beyond the ports", std::string(HandOverTicket::kNamePrefix) + "65536", nullptr, false},
        {"no port", HandOverTicket::kNamePrefix, nullptr, false},
        {"letters", std::string(HandOverTicket::kNamePrefix) + "12a", nullptr, false},
        {"another file", "ptdata", nullptr, false},
        {"a folder", HandOverTicket::fileName(kPort + 3),
         [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }, false},
        {"a link", HandOverTicket::fileName(kPort + 4),
         [this](const std::string& path) { ASSERT_EQ(::symlink((folder + "/ptdata").c_str(), path.c_str()), 0); },
         false},
        {"a FIFO", HandOverTicket::fileName(kPort + 5),
         [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false},
    };
    for (const auto& c : cases) {
        const std::string path = folder + "/" + c.fileName;
        if (c.make) {
            c.make(path);
        } else {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0) << c.name << ": " << std::strerror(errno);
            ::close(fd);
        }
    }
    const int liveStart = holdLock(kPort + 2);
    ASSERT_GE(liveStart, 0);
    {
        // A live start of this process, beside them.
        const HandOverTicket live(folder, kPort + 6);
        ASSERT_TRUE(live.made());
        const HandOverTicket next(folder, kPort);
        ASSERT_TRUE(next.made());
        for (const auto& c : cases) {
            struct stat facts {};
            EXPECT_EQ(::lstat((folder + "/" + c.fileName).c_str(), &facts) != 0, c.removed) << c.name;
        }
        EXPECT_TRUE(exists(kPort + 6)) << "the ticket of a live start of this process";
        EXPECT_TRUE(HandOverTicket::redeem(folder, kPort + 6));
        EXPECT_TRUE(HandOverTicket::redeem(folder, kPort));
    }
    EXPECT_TRUE(HandOverTicket::redeem(folder, kPort + 2)) << "the live start's ticket still counts";
    ::close(liveStart);
}

// Where the data folder is open to others, the tickets lie in the start
// lock's own folder, and are cleared there.
TEST_F(HandOverTicketTest, TheTicketsOfStartsThatAreGoneAreClearedBesideTheStartLock)
{
    ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    {
        const HandOverTicket made(folder, kPort);
    }
    const std::string privateFolder = folder + "/" + StartingCopyLock::kPrivateFolderName;
    const std::string left = privateFolder + "/" + HandOverTicket::fileName(kPort + 1);
    const int fd = ::open(left.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
    const HandOverTicket next(folder, kPort);
    ASSERT_TRUE(next.made());
    EXPECT_NE(::access(left.c_str(), F_OK), 0);
}

TEST_F(HandOverTicketTest, NoTicketIsMadeWhereNoFolderIs)
{
    EXPECT_FALSE(HandOverTicket(folder + "/missing", kPort).made());
    EXPECT_FALSE(HandOverTicket::redeem(folder + "/missing", kPort));
}

} // namespace
