// Where WinPR's file log appender writes. Each case runs in a child process:
// WinPR creates its root logger once per process, at its first log line. A
// forked child has its parent's, so the parent never logs: the file has a
// program of its own, which no other test shares.
#include "build_slowdown.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <winpr/wlog.h>

#if defined(QEV_TEST_BUILD_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

#include "engine/api/CalvoraApi.h"
#include "engine/rdp/log/LibraryLogFile.h"
#include "rdp_test_folders.h"

namespace {

class LibraryLogFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(scratch_.empty()); }

    // Runs setup (environment) in a child, then the engine's configuration
    // (configure) and one log line through WinPR's file appender; the
    // child's pid.
    pid_t logInChild(const std::function<void()>& setup,
                     const std::function<void()>& configure = rdp::configureLibraryLogFile)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (const char* name : {"WLOG_SAVE_PATH", "WLOG_CURRENT_DATE", "WLOG_FILEAPPENDER_OUTPUT_FILE_PATH",
                                     "WLOG_FILEAPPENDER_OUTPUT_FILE_NAME"}) {
                unsetenv(name);
            }
            setenv("TMPDIR", scratch_.c_str(), 1);
            setenv("WLOG_APPENDER", "FILE", 1);
            setup();
            configure();
            WLog_ERR("com.winpr.client", "a line for the file");
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return pid;
    }

    static bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
    static unsigned modeOf(const std::string& path)
    {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }

    rdptest::ScratchFolder folder_{"rdp-wlog"};
    const std::string scratch_ = folder_.path();
};

TEST_F(LibraryLogFileTest, DefaultsToThePidInTheTemporaryWlogFolderMadePrivate)
{
    const pid_t pid = logInChild([] {});
    const std::string folder = scratch_ + "/wlog";
    EXPECT_TRUE(exists(folder + "/qev_cloud_app_" + std::to_string(pid) + ".log"));
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(LibraryLogFileTest, TheLibraryInitialisationPlacesItBeforeAnyLogLine)
{
    const std::string folder = scratch_ + "/init";
    const pid_t pid = logInChild([&] { setenv("WLOG_SAVE_PATH", folder.c_str(), 1); },
                                 [] {
                                     if (apiOnInitLib() != 1) {
                                         ::_exit(1);
                                     }
                                 });
    EXPECT_TRUE(exists(folder + "/qev_cloud_app_" + std::to_string(pid) + ".log"));
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(LibraryLogFileTest, SavePathAndCurrentDateChooseFolderAndName)
{
    const std::string folder = scratch_ + "/logs/app";
    logInChild([&] {
        setenv("WLOG_SAVE_PATH", folder.c_str(), 1);
        setenv("WLOG_CURRENT_DATE", "2020-01-01", 1);
    });
    EXPECT_TRUE(exists(folder + "/qev_cloud_app_2020-01-01.log"));
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(LibraryLogFileTest, WinprsOwnVariablesAndOverlongValues)
{
    const std::string folder = scratch_ + "/own";
    logInChild([&] {
        setenv("WLOG_FILEAPPENDER_OUTPUT_FILE_PATH", folder.c_str(), 1);
        setenv("WLOG_FILEAPPENDER_OUTPUT_FILE_NAME", "mine.log", 1);
        setenv("WLOG_CURRENT_DATE", "2020-01-01", 1);
    });
    EXPECT_TRUE(exists(folder + "/mine.log"));

    // A value of 260 characters or more is ignored, not cut.
    const pid_t pid = logInChild([] { setenv("WLOG_CURRENT_DATE", std::string(300, 'd').c_str(), 1); });
    EXPECT_TRUE(exists(scratch_ + "/wlog/qev_cloud_app_" + std::to_string(pid) + ".log"));
}

// The file log of a debugging user (WLOG_APPENDER=FILE, WLOG_LEVEL=DEBUG)
// must not leak: the sanitizer build fails every run that leaks.
TEST_F(LibraryLogFileTest, TheFileLogLeaksNothing)
{
#if defined(QEV_TEST_BUILD_ADDRESS_SANITIZER)
    const std::string folder = scratch_ + "/leak";
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const char* name : {"WLOG_SAVE_PATH", "WLOG_CURRENT_DATE", "WLOG_FILEAPPENDER_OUTPUT_FILE_PATH",
                                 "WLOG_FILEAPPENDER_OUTPUT_FILE_NAME"}) {
            unsetenv(name);
        }
        setenv("WLOG_APPENDER", "FILE", 1);
        setenv("WLOG_LEVEL", "DEBUG", 1);
        setenv("WLOG_SAVE_PATH", folder.c_str(), 1);
        if (apiOnInitLib() != 1) {
            ::_exit(1);
        }
        WLog_DBG("com.winpr.client", "a debug line for the file");
        WLog_ERR("com.winpr.client", "an error line for the file");
        ::_exit(__lsan_do_recoverable_leak_check() == 0 ? 0 : 2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the leak checker found a leak";
    EXPECT_TRUE(exists(folder + "/qev_cloud_app_" + std::to_string(pid) + ".log"));
#else
    GTEST_SKIP() << "needs the leak checker of the sanitizer build";
#endif
}

} // namespace
