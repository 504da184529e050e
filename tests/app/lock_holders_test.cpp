// The holders of a flock on the start lock, as the kernel's list of locks
// names them: only the holders of a FLOCK lock on that very file, not its
// waiters, nor locks of another kind or of another file; the file found by
// its mount's device where stat gives another (btrfs), or by its inode
// alone. And whether any of them can be a start of ours.
#include "app/startup/LockHolders.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <map>

namespace {

using lock_holders::LockedFile;
using lock_holders::Process;

TEST(LockHolders, NamesTheHoldersOfAFlockOnTheFileAlone)
{
    const LockedFile file{10952882, {makedev(0xfe, 0x01), makedev(0x103, 0x20)}};
    const std::string locks = "1: POSIX  ADVISORY  WRITE 100 fe:01:10952882 0 EOF\n"
                              "2: FLOCK  ADVISORY  WRITE 200 fe:01:10952882 0 EOF\n"
                              "2: -> FLOCK  ADVISORY  WRITE 300 fe:01:10952882 0 EOF\n"
                              "3: FLOCK  ADVISORY  WRITE 400 fe:01:109528820 0 EOF\n"
                              "4: FLOCK  ADVISORY  WRITE 500 fe:00:10952882 0 EOF\n"
                              "5: FLOCK  ADVISORY  READ  600 fe:01:10952882 0 EOF\n"
                              "6: OFDLCK ADVISORY  WRITE -1 fe:01:10952882 0 EOF\n"
                              "7: FLOCK  ADVISORY  WRITE garbage\n"
                              "8: FLOCK\n"
                              "9: FLOCK  ADVISORY  WRITE 700 103:20:10952882 0 EOF\n"
                              "10: FLOCK  ADVISORY  WRITE 800 fe:01:10952882x 0 EOF\n"
                              "11: FLOCK  ADVISORY  WRITE 900 fe:01 0 EOF\n"
                              "12: FLOCK  ADVISORY  WRITE 0 fe:01:10952882 0 EOF\n";
    EXPECT_EQ(lock_holders::flockHolders(locks, file), (std::vector<pid_t>{200, 600, 700, 0}));
    EXPECT_TRUE(lock_holders::flockHolders("", file).empty());
}

// On btrfs stat gives each subvolume an anonymous device (here 0:42, "2a"),
// while the list of locks prints the superblock's (0:41, "00:29"), which the
// mount's line of mountinfo names in decimal.
TEST(LockHolders, FindsTheFileByItsMountsDeviceWhereStatGivesAnother)
{
    const std::string mountinfo =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "470 28 0:99 / /elsewhere rw,relatime - ext4 /dev/vdb rw\n"
        "47 28 0:41 /home /home rw,relatime shared:5 master:1 - btrfs /dev/vda2 rw,subvolid=256,subvol=/home\n";
    const dev_t statDevice = makedev(0, 42);
    const ino_t inode = 257;
    const std::string locks = "1: FLOCK  ADVISORY  WRITE 65 00:2a:258 0 EOF\n"
                              "2: FLOCK  ADVISORY  WRITE 10602 00:29:257 0 EOF\n"
                              "3: FLOCK  ADVISORY  WRITE 10700 00:63:257 0 EOF\n";

    const std::optional<dev_t> device = lock_holders::mountDevice(mountinfo, 47);
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(*device, makedev(0, 41));
    EXPECT_NE(*device, statDevice);
    EXPECT_EQ(lock_holders::flockHolders(locks, LockedFile{inode, {*device, statDevice}}), (std::vector<pid_t>{10602}));
    // By stat's device alone the lock is not found at all.
    EXPECT_TRUE(lock_holders::flockHolders(locks, LockedFile{inode, {statDevice}}).empty());
    // Without a device, the inode alone finds it (and the other file's).
    EXPECT_EQ(lock_holders::flockHolders(locks, LockedFile{inode, {}}), (std::vector<pid_t>{10602, 10700}));
}

TEST(LockHolders, ReadsAMountsDeviceFromItsLineAlone)
{
    const struct {
        const char* name;
        std::string mountinfo;
        std::uint64_t mountId;
        std::optional<dev_t> device;
    } cases[] = {
        {"the mount's own line", "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n31 21 259:1048576 / /data rw - xfs x rw\n", 31,
         makedev(259, 1048576)},
        {"no line of that mount", "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n", 2, std::nullopt},
        {"an id that only begins like it", "470 1 8:1 / / rw - ext4 /dev/sda1 rw\n", 47, std::nullopt},
        {"a device in another form", "47 1 8.1 / / rw - ext4 /dev/sda1 rw\n", 47, std::nullopt},
        {"a device cut short", "47 1 8: / / rw - ext4 /dev/sda1 rw\n", 47, std::nullopt},
        {"a line cut short", "47 1\n", 47, std::nullopt},
        {"an empty list", "", 47, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lock_holders::mountDevice(c.mountinfo, c.mountId), c.device);
    }
}

// After the wait a lock is replaced unless a live process of ours may hold
// it: the process that took it may be gone (a child it forked keeps the
// descriptor) or out of sight (pid 0), and is then no start of ours.
TEST(LockHolders, NoStartOfOursHoldsALockThatNoLiveProcessOfOursTook)
{
    constexpr uid_t kOurs = 1000;
    const std::map<pid_t, Process> machine = {
        {10, {Process::State::Running, kOurs}}, {20, {Process::State::Running, 65534}}, {30, {Process::State::Gone, 0}},
        {40, {Process::State::Untold, 0}},      {50, {Process::State::Running, 0}},
    };
    const auto processOf = [&machine](pid_t pid) { return machine.at(pid); };
    const struct {
        const char* name;
        std::vector<pid_t> holders;
        std::optional<std::string> why;
    } cases[] = {
        {"no holder named", {}, std::nullopt},
        {"a live process of ours", {10}, std::nullopt},
        {"another user's", {20}, "held by a process of another user (65534)"},
        {"root's", {50}, "held by a process of another user (0)"},
        {"a process that has ended", {30}, "locked by a process that has ended (30)"},
        {"a process out of sight", {0}, "locked by a process that has ended or lies outside our view (pid 0)"},
        {"one that /proc does not tell", {40}, std::nullopt},
        {"another user's beside one of ours", {20, 10}, std::nullopt},
        {"one of ours beside one that has ended", {10, 30}, std::nullopt},
        {"another user's beside one that has ended", {30, 20}, "locked by a process that has ended (30)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lock_holders::noStartOfOurs(c.holders, kOurs, processOf), c.why);
    }
}

} // namespace
