// The holders of a flock on the start lock, as the kernel's list of locks
// names them: only the holders of a FLOCK lock on that very file, not its
// waiters, nor locks of another kind or of another file.
#include "app/startup/LockHolders.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

namespace {

TEST(LockHolders, NamesTheHoldersOfAFlockOnTheFileAlone)
{
    struct stat file {};
    file.st_dev = makedev(0xfe, 0x01);
    file.st_ino = 10952882;
    const std::string locks = "1: POSIX  ADVISORY  WRITE 100 fe:01:10952882 0 EOF\n"
                              "2: FLOCK  ADVISORY  WRITE 200 fe:01:10952882 0 EOF\n"
                              "2: -> FLOCK  ADVISORY  WRITE 300 fe:01:10952882 0 EOF\n"
                              "3: FLOCK  ADVISORY  WRITE 400 fe:01:109528820 0 EOF\n"
                              "4: FLOCK  ADVISORY  WRITE 500 fe:00:10952882 0 EOF\n"
                              "5: FLOCK  ADVISORY  READ  600 fe:01:10952882 0 EOF\n"
                              "6: OFDLCK ADVISORY  WRITE -1 fe:01:10952882 0 EOF\n"
                              "7: FLOCK  ADVISORY  WRITE garbage\n"
                              "8: FLOCK\n";
    EXPECT_EQ(lock_holders::flockHolders(locks, file), (std::vector<pid_t>{200, 600}));
    EXPECT_TRUE(lock_holders::flockHolders("", file).empty());
}

} // namespace
