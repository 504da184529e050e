// The interface over handles: the handle sequence, unregistered handles, the
// text setters' capacity rule and the close decision.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "engine/api/CalvoraApi.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/RdpClientObject.h"
#include "engine_test_support.h"

namespace {

// Runs apiOnInitLib before every creation, so each test can start from any state; a new handle is
// always 2 or more, because 0 and 1 never name a record.
int64_t newHandle()
{
    apiOnInitLib();
    const int64_t h = apiCreateNewRdpClientSettingById();
    EXPECT_GE(h, 2);
    return h;
}

// Null for any handle with no record, as the checks on handles 0 and 1 show; the other tests
// dereference it only after newHandle.
RdpClientObject* recordOf(int64_t h)
{
    return apiGetRdpClientObject(h);
}

} // namespace

// Runs first in its own process (CTest starts one per test), so the
// counter starts at 1.
TEST(Handles, CountUpFromTwoAndAreNeverReused)
{
    // In a fresh process the first init returns 1, and creations then hand out 2, 3 and 4 in
    // order, with no gaps.
    ASSERT_EQ(apiOnInitLib(), 1);
    EXPECT_EQ(apiCreateNewRdpClientSettingById(), 2);
    EXPECT_EQ(apiCreateNewRdpClientSettingById(), 3);
    EXPECT_EQ(apiCreateNewRdpClientSettingById(), 4);
    // A record keeps its own handle in CliIndex, so a record can be traced back to the handle that
    // names it.
    EXPECT_EQ(recordOf(3)->CliIndex, 3);
    EXPECT_EQ(recordOf(0), nullptr);
    EXPECT_EQ(recordOf(1), nullptr);
}

TEST(Handles, NewRecordStartsInItsDefinedState)
{
    // The screen size must be set before the record is created: creation copies it into
    // DesktopWidth and DesktopHeight.
    apiSetCurScreenWidth(1920);
    apiSetCurScreenHeight(1080);
    const int64_t h = newHandle();
    RdpClientObject* r = recordOf(h);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(apiGetRdpClientConnStatus(h), CLI_STATUS_NONE);
    EXPECT_EQ(r->GSock.load(), -1);
    EXPECT_EQ(r->GCldSock.load(), -1);
    EXPECT_EQ(r->GListenSock.load(), -1);
    EXPECT_EQ(r->GGatewayRet.load(), -1);
    EXPECT_EQ(r->GFirstRdpConn, 1);
    EXPECT_EQ(r->DesktopWidth, 1920);
    EXPECT_EQ(r->DesktopHeight, 1080);
    EXPECT_NE(r->ContextPtr.load(), nullptr);
    EXPECT_NE(r->GStopEvent, nullptr);
    EXPECT_NE(r->RdpResultCallback, nullptr);
    // The context made at creation maps back to the same record, which is how callbacks that only
    // get a context find their record.
    EXPECT_EQ(getRdpClientObjectByContext(r->ContextPtr.load()), r);
}

TEST(Handles, UnregisteredHandleGetsTheDocumentedResults)
{
    newHandle();
    // Far above any handle this process creates, so no record answers for it.
    const int64_t unknown = 999999;
    EXPECT_EQ(apiGetRdpClientConnStatus(unknown), -1);
    EXPECT_EQ(apiGetRdpClientGCloudmode(unknown), -1);
    EXPECT_EQ(apiGetRdpClientGConnType(unknown), -1);
    EXPECT_EQ(apiGetRdpClientGClnttype(unknown), -1);
    EXPECT_EQ(apiGetRdpClientGSock(unknown), -1);
    EXPECT_EQ(apiGetRdpClientGLoginStatus(unknown), -1);
    EXPECT_EQ(apiGetRdpClientGCldAppInfoLen(unknown), -1);
    EXPECT_EQ(apiGetRdpClientTaskNum(unknown), -1);
    EXPECT_EQ(apiGetRdpClientGCldappinfoBuf(unknown), nullptr);
    EXPECT_EQ(apiGetRdpClientTaskBuf(unknown), nullptr);
    EXPECT_EQ(apiSetRdpClientBufSerialNumber(unknown, "x"), -1);
    EXPECT_EQ(apiSetRdpClientGConnMode(unknown, 0), -1);
    EXPECT_EQ(apiSetRdpClientGCldpltaddr(unknown, "1.2.3.4", 8696), -1);
    EXPECT_EQ(apiInitRdpClientGCldappinfoBuf(unknown), -1);
    EXPECT_EQ(apiInitRdpClientBeforeListen(unknown), -1);
    EXPECT_EQ(apiCloseRdpClientSock(unknown), -1);
    EXPECT_EQ(apiSetRdpClientToClose(unknown), -1);
    EXPECT_EQ(apiSetRdpClientStartAppByIndex(unknown, 0, 0), -1);
    EXPECT_EQ(apiSetRdpClientActiveAppByHWnd(unknown, 1), -1);
    // The same variable receives all three outputs: if it still reads 7 afterwards, the call wrote
    // none of them for an unknown handle.
    int w = 7;
    EXPECT_EQ(apiGetRdpClientGdiData(unknown, &w, &w, &w), 0);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(apiGetRdpClientGdiBuffer(unknown), nullptr);
    // Unlike the getters and setters above, the input senders report an unknown handle as 0, not
    // -1.
    EXPECT_EQ(apiSendRdpClientMouseEvent(unknown, 0x0800, 1, 1), 0);
    EXPECT_EQ(apiSendRdpClientKeyboardEvent(unknown, 0x4000, 0x1D), 0);
}

// One row per text field: the setter under test, a lambda that reads the record's buffer, and the
// buffer's size in bytes, terminator included.
struct TextSetterCase {
    const char* name;
    int (*setter)(int64_t, const char*);
    std::function<const char*(RdpClientObject*)> field;
    size_t capacity;
};

TEST(Handles, TextSettersCutAtCapacityAndStayTerminated)
{
    const int64_t h = newHandle();
    RdpClientObject* r = recordOf(h);
    const std::vector<TextSetterCase> cases = {
        {"BufSerialNumber", apiSetRdpClientBufSerialNumber, [](RdpClientObject* o) { return o->BufSerialNumber; }, 128},
        {"PrivateServerId", apiSetRdpClientPrivateServerId, [](RdpClientObject* o) { return o->PrivateServerId; }, 128},
        {"BufAuthcode", apiSetRdpClientBufAuthcode, [](RdpClientObject* o) { return o->BufAuthcode; }, 128},
        {"GBufUsr", apiSetRdpClientGBufUsr, [](RdpClientObject* o) { return o->GBufUsr; }, 128},
        {"GBufPwd", apiSetRdpClientGBufPwd, [](RdpClientObject* o) { return o->GBufPwd; }, 128},
        {"BufUniqueCldgp", apiSetRdpClientBufUniqueCldgp, [](RdpClientObject* o) { return o->BufUniqueCldgp; }, 128},
        {"SharedDiskPath", apiSetRdpClientSharedDiskPath, [](RdpClientObject* o) { return o->SharedDiskPath; }, 256},
        {"DeviceHostName", apiSetRdpClientDeviceHostName, [](RdpClientObject* o) { return o->DeviceHostName; }, 64},
        {"DeviceInfo", apiSetRdpClientDeviceInfo, [](RdpClientObject* o) { return o->DeviceInfo; }, 64},
        {"DeskSign", apiSetRdpClientDeskSign, [](RdpClientObject* o) { return o->DeskSign; }, 100},
        {"DeskTime", apiSetRdpClientDeskTime, [](RdpClientObject* o) { return o->DeskTime; }, 32},
        {"DeskUserId", apiSetRdpClientDeskUserId, [](RdpClientObject* o) { return o->DeskUserId; }, 64},
        {"DeskConnId", apiSetRdpClientDeskConnId, [](RdpClientObject* o) { return o->DeskConnId; }, 64},
        {"DeskRand", apiSetRdpClientDeskRand, [](RdpClientObject* o) { return o->DeskRand; }, 64},
        {"DeskPassword", apiSetRdpClientDeskPassword, [](RdpClientObject* o) { return o->DeskPassword; }, 32},
        {"BufOutKey", apiSetRdpClientBufOutKey, [](RdpClientObject* o) { return o->BufOutKey; }, 128},
        {"BufWebSrv", apiSetRdpClientBufWebSrv, [](RdpClientObject* o) { return o->BufWebSrv; }, 128},
        {"BufUsrName", apiSetRdpClientBufUsrName, [](RdpClientObject* o) { return o->BufUsrName; }, 64},
        {"BufPrdUsrId", apiSetRdpClientBufPrdUsrId, [](RdpClientObject* o) { return o->BufPrdUsrId; }, 128},
        {"BufUsrId", apiSetRdpClientBufUsrId, [](RdpClientObject* o) { return o->BufUsrId; }, 128},
    };
    // 300 characters is more than every capacity (the largest is 256), so each setter must cut;
    // with capacity 32, for example, 31 'x' remain before the terminator.
    const std::string longText(300, 'x');
    for (const TextSetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.setter(h, longText.c_str()), 1);
        EXPECT_EQ(std::string(c.field(r)), longText.substr(0, c.capacity - 1));
        // A shorter text replaces the longer one completely.
        ASSERT_EQ(c.setter(h, "ab"), 1);
        EXPECT_EQ(std::string(c.field(r)), "ab");
        // The last byte of the buffer must still be the terminator after a shorter text replaces a
        // cut one.
        EXPECT_EQ(c.field(r)[c.capacity - 1], '\0');
        // A null text is accepted, returns 1 and leaves the field empty.
        ASSERT_EQ(c.setter(h, nullptr), 1);
        EXPECT_EQ(std::string(c.field(r)), "");
    }
}

TEST(Handles, IntegerSettersAndGetters)
{
    const int64_t h = newHandle();
    RdpClientObject* r = recordOf(h);
    // Each integer setter returns 1 on a known handle and stores the value unchanged in its field.
    EXPECT_EQ(apiSetRdpClientGCloudmode(h, 1), 1);
    EXPECT_EQ(apiGetRdpClientGCloudmode(h), 1);
    EXPECT_EQ(apiSetRdpClientBtnSender(h, 1), 1);
    EXPECT_EQ(r->BtnSender, 1);
    EXPECT_EQ(apiSetRdpClientDeskMode(h, 1), 1);
    EXPECT_EQ(r->DeskMode, 1);
    EXPECT_EQ(apiSetRdpClientGConnMode(h, 2), 1);
    EXPECT_EQ(r->GConnMode.load(), 2);
    EXPECT_EQ(apiSetRdpClientClientWidthAndHeight(h, 960, 540), 1);
    EXPECT_EQ(r->ClientWidth, 960);
    EXPECT_EQ(r->ClientHeight, 540);
}

// The client type reads 0 unless GSock is above 0; a socket number of 0 also counts as closed.
TEST(Handles, ClientTypeReadsZeroWhileTheAgentSocketIsClosed)
{
    const int64_t h = newHandle();
    RdpClientObject* r = recordOf(h);
    apiSetRdpClientGClnttype(h, 1);
    EXPECT_EQ(apiGetRdpClientGClnttype(h), 0);
    r->GSock = 0;
    EXPECT_EQ(apiGetRdpClientGClnttype(h), 0);
    r->GSock = 5;
    EXPECT_EQ(apiGetRdpClientGClnttype(h), 1);
    EXPECT_EQ(apiGetRdpClientGSock(h), 5);
    // Puts GSock back to -1, so the record is not left naming a descriptor it never opened.
    r->GSock = -1;
}

// Each call replaces the list rather than adding to it: one node remains, with the fixed name
// "Dyn00-00-00-00-00-00" and the latest address and port.
TEST(Handles, PlatformEntryReplacesTheWholeList)
{
    const int64_t h = newHandle();
    RdpClientObject* r = recordOf(h);
    ASSERT_EQ(apiSetRdpClientGCldpltaddr(h, "10.1.2.3", 8696), 1);
    ASSERT_EQ(apiSetRdpClientGCldpltaddr(h, "10.9.9.9", 1234), 1);
    ASSERT_NE(r->GCldpltaddr, nullptr);
    EXPECT_EQ(r->GCldpltaddr->next, nullptr);
    EXPECT_STREQ(r->GCldpltaddr->name, "Dyn00-00-00-00-00-00");
    EXPECT_STREQ(r->GCldpltaddr->address, "10.9.9.9");
    EXPECT_EQ(r->GCldpltaddr->port, 1234);
}

// Flags set on the record before the close call, and what apiSetRdpClientToClose must return for
// them.
struct CloseCase {
    const char* name;
    int toReset;
    int toExit;
    int toLogoff;
    int expected;
};

TEST(Handles, CloseDecisionTable)
{
    // Close returns 1 only when no reset is under way, the exit flag is not 2 and no log-off has
    // begun; an exit flag of 1 does not block it.
    const CloseCase cases[] = {
        {"running", 0, 0, 0, 1},
        {"resetting", 1, 0, 0, 0},
        {"ended", 0, 2, 0, 0},
        {"already logging off", 0, 0, 1, 0},
        {"logging off, exit 1", 0, 1, 0, 1},
        {"reset wins over ended", 1, 2, 1, 0},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t h = newHandle();
        RdpClientObject* r = recordOf(h);
        r->GToReset = c.toReset;
        r->GToExit = c.toExit;
        r->GToLogoff = c.toLogoff;
        EXPECT_EQ(apiSetRdpClientToClose(h), c.expected);
        // A reset must not be turned into a log-off request.
        if (c.toReset == 1) {
            EXPECT_EQ(r->GToLogoff.load(), c.toLogoff);
        } else {
            // A close that returns 1 sets GToLogoff to 1; a refused one leaves it as it was. For
            // example, "running" ends at 1, while "ended" keeps 0.
            EXPECT_EQ(r->GToLogoff.load(), c.expected == 1 ? 1 : c.toLogoff);
        }
    }
}

TEST(Handles, SecondCloseReturnsZero)
{
    const int64_t h = newHandle();
    // The first close sets GToLogoff, so the second meets the "already logging off" row and
    // returns 0.
    EXPECT_EQ(apiSetRdpClientToClose(h), 1);
    EXPECT_EQ(apiSetRdpClientToClose(h), 0);
}

// Eight threads per round, twenty rounds: exactly one close may return 1, so the check and the
// setting of the log-off flag must happen as one step.
TEST(Handles, ConcurrentClosesStartExactlyOneLogoff)
{
    for (int round = 0; round < 20; ++round) {
        const int64_t h = newHandle();
        std::atomic<int> started{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                // A busy wait, not a blocking wait, so that all threads are already running when
                // go turns true and their calls overlap as closely as possible.
                while (!go) {
                }
                if (apiSetRdpClientToClose(h) == 1) {
                    ++started;
                }
            });
        }
        go = true;
        for (std::thread& t : threads) {
            t.join();
        }
        EXPECT_EQ(started.load(), 1);
    }
}

TEST(Handles, AppTableIsAllocatedOnceAndIndexIsBounded)
{
    const int64_t h = newHandle();
    // Until the table is initialised there is no buffer, and starting an application by index is
    // refused.
    EXPECT_EQ(apiGetRdpClientGCldappinfoBuf(h), nullptr);
    EXPECT_EQ(apiSetRdpClientStartAppByIndex(h, 0, 0), 0);
    ASSERT_EQ(apiInitRdpClientGCldappinfoBuf(h), 1);
    tagCLDAPPINFO_* apps = apiGetRdpClientGCldappinfoBuf(h);
    ASSERT_NE(apps, nullptr);
    // A second init also returns 1 but keeps the same table; it allocates nothing new and the
    // capacity stays 128.
    ASSERT_EQ(apiInitRdpClientGCldappinfoBuf(h), 1);
    EXPECT_EQ(apiGetRdpClientGCldappinfoBuf(h), apps);
    EXPECT_EQ(recordOf(h)->GCldAppInfoCap, 128);

    EXPECT_EQ(apiSetRdpClientStartAppByIndex(h, 0, 0), 0); // no applications yet
    // The length is set directly, so the valid indexes are 0 and 1: -1 and 2 are refused, and 1 is
    // accepted.
    recordOf(h)->GCldAppInfoLen = 2;
    EXPECT_EQ(apiGetRdpClientGCldAppInfoLen(h), 2);
    EXPECT_EQ(apiSetRdpClientStartAppByIndex(h, -1, 0), 0);
    EXPECT_EQ(apiSetRdpClientStartAppByIndex(h, 1, 0), 1);
    EXPECT_EQ(apiSetRdpClientStartAppByIndex(h, 2, 0), 0);
    EXPECT_EQ(apiSetRdpClientStartDefaultApp(h, 10000), 1);
}

// Only the first TaskNum entries are searched: 0x200 sits in entry 1 but is not counted, so
// activating it fails like the unknown 0x300.
TEST(Handles, ActivatingAWindowLooksOnlyAtTheCountedEntries)
{
    const int64_t h = newHandle();
    RdpClientObject* r = recordOf(h);
    r->TaskList[0].hwnd = 0x100;
    r->TaskList[1].hwnd = 0x200;
    r->TaskNum = 1;
    EXPECT_EQ(apiGetRdpClientTaskNum(h), 1);
    EXPECT_EQ(apiSetRdpClientActiveAppByHWnd(h, 0x100), 1);
    EXPECT_EQ(apiSetRdpClientActiveAppByHWnd(h, 0x200), 0);
    EXPECT_EQ(apiSetRdpClientActiveAppByHWnd(h, 0x300), 0);

    tagTaskBar_ copy[4] = {};
    // With TaskNum at 1, only entry 0 is copied, and entry 1 of the destination keeps its zero.
    EXPECT_EQ(apiCopyRdpClientTaskList(h, copy, 4), 1);
    EXPECT_EQ(copy[0].hwnd, 0x100u);
    EXPECT_EQ(copy[1].hwnd, 0u);
    r->TaskNum = 2;
    // A destination smaller than TaskNum still succeeds, while a null destination returns 0.
    EXPECT_EQ(apiCopyRdpClientTaskList(h, copy, 1), 1);
    EXPECT_EQ(apiCopyRdpClientTaskList(h, nullptr, 0), 0);
}

TEST(Handles, FrameBufferIsAbsentBeforeTheSessionHasOne)
{
    const int64_t h = newHandle();
    int w = 11, ht = 12, bpp = 13;
    // With no frame buffer yet the call returns 0 and leaves width, height and depth as they were.
    EXPECT_EQ(apiGetRdpClientGdiData(h, &w, &ht, &bpp), 0);
    EXPECT_EQ(w, 11);
    EXPECT_EQ(ht, 12);
    EXPECT_EQ(bpp, 13);
    EXPECT_EQ(apiGetRdpClientGdiBuffer(h), nullptr);
}

// The owner of a socket keeps closing it; the interface only shuts it down
// (so the owner wakes) and waits for the owner to mark it closed.
TEST(Handles, ClosingASocketOfAnotherThreadShutsItDownAndWaits)
{
    const int64_t h = newHandle();
    RdpClientObject* r = recordOf(h);
    SocketPair pair;
    // End a of the pair stands for the agent socket; the owner thread below is the only one that
    // closes it.
    r->GSock = pair.a;
    std::atomic<bool> ownerSawEnd{false};
    std::thread owner([&] {
        char byte;
        // Blocks until the shutdown ends the stream.
        if (recv(pair.a, &byte, 1, 0) == 0) {
            ownerSawEnd = true;
        }
        // The owner marks the socket closed before closing the descriptor, so once GSock reads -1
        // nothing refers to it any more.
        r->GSock = -1;
        pair.closeA();
    });
    // Returns 1 only once the owner has set GSock to -1, so after the join GSock must still read
    // -1.
    EXPECT_EQ(apiCloseRdpClientSock(h), 1);
    owner.join();
    EXPECT_TRUE(ownerSawEnd);
    EXPECT_EQ(apiGetRdpClientGSock(h), -1);
}

TEST(Handles, BeforeListenClearsTheRegistration)
{
    const int64_t h = newHandle();
    RdpClientObject* r = recordOf(h);
    // Nonzero values, so that the clearing to 0 by the call below can be seen.
    r->GSelectFailed = 1;
    r->GUniqueIdClt = 5;
    r->GUniqueIdCld = 6;
    EXPECT_EQ(apiInitRdpClientBeforeListen(h), 1);
    EXPECT_EQ(r->GSelectFailed.load(), 0);
    EXPECT_EQ(r->GUniqueIdClt, 0);
    EXPECT_EQ(r->GUniqueIdCld, 0);
}

TEST(Handles, SecretsAreWipedAtTheEnd)
{
    const int64_t h = newHandle();
    RdpClientObject* r = recordOf(h);
    apiSetRdpClientDeskPassword(h, "desk-secret");
    apiSetRdpClientGBufPwd(h, "session-secret");
    apiSetRdpClientGBufUsr(h, "user");
    // Wiping the desk password clears only DeskPassword; the session password stays until the full
    // wipe, which in turn leaves the user name alone.
    wipeRdpClientDeskPassword(r);
    EXPECT_STREQ(r->DeskPassword, "");
    EXPECT_STREQ(r->GBufPwd, "session-secret");
    apiSetRdpClientDeskPassword(h, "again");
    wipeRdpClientSecrets(r);
    EXPECT_STREQ(r->DeskPassword, "");
    EXPECT_STREQ(r->GBufPwd, "");
    EXPECT_STREQ(r->GBufUsr, "user");

    apiSetRdpClientDeskPassword(h, "desk-secret");
    apiSetRdpClientGBufPwd(h, "session-secret");
    // Starting a reset wipes both passwords as well.
    EXPECT_EQ(apiStartRdpClientToReset(h), 1);
    EXPECT_STREQ(r->DeskPassword, "");
    EXPECT_STREQ(r->GBufPwd, "");
}

namespace {

// Sets the soft limit in a child process, runs apiOnInitLib there and
// reports the limits it ends with.
bool limitsAfterInit(rlim_t soft, struct rlimit* after)
{
    // The pipe carries the child's final struct rlimit back to the parent.
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    // Forked, so that lowering the limit and whatever init changes stay in the child and leave the
    // test process's own limits untouched.
    const pid_t pid = fork();
    if (pid == 0) {
        struct rlimit l = {};
        getrlimit(RLIMIT_NOFILE, &l);
        // The soft limit is clamped to the hard limit, because setrlimit does not accept a soft
        // value above the hard one.
        l.rlim_cur = soft < l.rlim_max ? soft : l.rlim_max;
        setrlimit(RLIMIT_NOFILE, &l);
        apiOnInitLib();
        getrlimit(RLIMIT_NOFILE, &l);
        const ssize_t n = write(fds[1], &l, sizeof(l));
        _exit(n == sizeof(l) ? 0 : 1);
    }
    // The parent closes its write end, so read returns early instead of blocking if the child dies
    // without writing.
    close(fds[1]);
    const bool ok = read(fds[0], after, sizeof(*after)) == sizeof(*after);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // True only if the whole struct arrived and the child exited with 0, which it does only after
    // a complete write.
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(Handles, InitRaisesALowOpenFileLimit)
{
    struct rlimit start = {};
    getrlimit(RLIMIT_NOFILE, &start);
    struct rlimit after = {};
    ASSERT_TRUE(limitsAfterInit(256, &after));
    // Init lifts a soft limit of 256 to 10240, both soft and hard, when the hard limit allows it
    // or the process runs as root; otherwise the soft limit goes only up to the hard one (a hard
    // limit of 4096 gives 4096).
    if (start.rlim_max >= 10240 || geteuid() == 0) {
        EXPECT_EQ(after.rlim_cur, 10240u);
        EXPECT_EQ(after.rlim_max, 10240u);
    } else {
        // The hard limit may not be raised: the soft limit goes up to it.
        EXPECT_EQ(after.rlim_cur, start.rlim_max);
    }
}

TEST(Handles, InitLeavesAHighOpenFileLimit)
{
    struct rlimit start = {};
    getrlimit(RLIMIT_NOFILE, &start);
    // A soft limit of 20000 cannot be set under a lower hard limit, so the case cannot be made
    // here.
    if (start.rlim_max < 20000) {
        GTEST_SKIP() << "hard limit below 20000 here";
    }
    struct rlimit after = {};
    ASSERT_TRUE(limitsAfterInit(20000, &after));
    // 20000 is already above 10240, so init leaves the soft limit as it was and the hard limit
    // unchanged.
    EXPECT_EQ(after.rlim_cur, 20000u);
    EXPECT_EQ(after.rlim_max, start.rlim_max);
}
