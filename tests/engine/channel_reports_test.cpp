// The host's reports as each channel handles them: what changes in the
// connection's record and which results and events come out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_test_support.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/channels/HostReports.h"
#include "engine/core/ClientEvents.h"
#include "engine_test_support.h"
#include "peers/fake_cloud_host_messages.h"

using channeltest::ChannelRecord;
using channeltest::FakeChannelTable;
using Bytes = std::vector<uint8_t>;

namespace {

// One call to the result callback. operator== and operator<< let EXPECT_EQ compare vectors of them
// and print any mismatch.
struct Result {
    int kind;
    int64_t a;
    int64_t b;
    bool operator==(const Result& o) const { return kind == o.kind && a == o.a && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Result& r)
{
    return os << "{" << r.kind << ", " << r.a << ", " << r.b << "}";
}

// A function-local static shared by all tests, needed because captureResult is a plain function
// pointer with no context; SetUp clears it.
std::vector<Result>& captured()
{
    static std::vector<Result> results;
    return results;
}
// Captures each result, then lets the engine's own hook turn it into an event.
int captureResult(int64_t handle, int kind, int64_t a, int64_t b)
{
    // Returns the engine hook's own value, so the handler sees the same return as without capture
    // and the events are still raised.
    captured().push_back({kind, a, b});
    return OnRdpResultCallback(handle, kind, a, b);
}

using Handler = void (*)(RdpClientObject*, channels::ReadCursor&);
// Maps a channel number to its report handler. Any number not listed, including 6, falls through
// to channel 7's handler.
Handler handlerOf(int channel)
{
    switch (channel) {
    case 1:
        return channels::VirtualChannel1_process;
    case 2:
        return channels::VirtualChannel2_process;
    case 3:
        return channels::VirtualChannel3_process;
    case 4:
        return channels::VirtualChannel4_process;
    case 5:
        return channels::VirtualChannel5_process;
    default:
        return channels::VirtualChannel7_process;
    }
}

class HostReports : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(r_.record, nullptr);
        // Every result the handlers report on this record goes through captureResult.
        r_.record->RdpResultCallback = captureResult;
        captured().clear();
        EventRecorder::install();
    }
    // Skips the plugin and the reassembler: the whole message goes straight to that channel's
    // handler through a cursor over its bytes.
    void feed(int channel, const Bytes& message)
    {
        channels::ReadCursor cursor(message.data(), message.size());
        handlerOf(channel)(r_.record, cursor);
    }
    std::vector<Result> results() const { return captured(); }
    // Keeps only this connection's events, since the recorder is shared.
    std::vector<RecordedEvent> events() const
    {
        std::vector<RecordedEvent> mine;
        for (const auto& e : EventRecorder::events()) {
            if (e.handle == r_.handle) {
                mine.push_back(e);
            }
        }
        return mine;
    }
    // The window handles of the first TaskNum entries, in list order.
    std::vector<uint32_t> taskHandles() const
    {
        std::vector<uint32_t> h;
        for (int i = 0; i < r_.record->TaskNum; ++i) {
            h.push_back(r_.record->TaskList[i].hwnd);
        }
        return h;
    }
    ChannelRecord r_;
};

TEST_F(HostReports, TaskbarAddsThenARemoveReportIndicesAndCloseTheGap)
{
    feed(1, fakehost::taskbarAdd(0xA, "A", 11, "a"));
    feed(1, fakehost::taskbarAdd(0xB, "B", 22, "b"));
    feed(2, fakehost::taskbarAdd(0xC, "C", 33, "c")); // channel 2 adds too
    feed(1, fakehost::taskbarRemove(0xB));
    // Kind 2 carries the new index: 0, 1, 2. Removing B at index 1 gives kind 3 with index 1, and
    // C moves down from index 2 to 1.
    EXPECT_EQ(results(), (std::vector<Result>{{2, 0, 0}, {2, 1, 0}, {2, 2, 0}, {3, 1, 0}}));
    EXPECT_EQ(taskHandles(), (std::vector<uint32_t>{0xA, 0xC}));
    // C's title, value and path move with it, and its reserved field is zero.
    EXPECT_STREQ(r_.record->TaskList[1].title, "C");
    EXPECT_EQ(r_.record->TaskList[1].value, 33);
    EXPECT_STREQ(r_.record->TaskList[1].path, "c");
    EXPECT_EQ(r_.record->TaskList[1].reserved, 0u);
    // Each becomes a menu-changed event: wParam the kind, lParam the index.
    const auto ev = events();
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[3].type, EVENT_HANDLE_MENU_CHANGED);
    EXPECT_EQ(ev[3].wParam, RESULT_TYPE_TASK_REMOVED);
    EXPECT_EQ(ev[3].lParam, 1);
}

TEST_F(HostReports, RemoveOrRenameOfAnUnknownWindowChangesAndReportsNothing)
{
    feed(1, fakehost::taskbarAdd(0xA, "A", 0, ""));
    // Cleared after the add, so only reports from the remove and the rename could show up.
    captured().clear();
    feed(1, fakehost::taskbarRemove(0xF));
    feed(1, fakehost::taskbarRename(0xF, "x"));
    EXPECT_TRUE(results().empty());
    EXPECT_EQ(taskHandles(), (std::vector<uint32_t>{0xA}));
}

TEST_F(HostReports, The129thWindowIsDroppedWithoutAReport)
{
    // Handles 1 to TASKBAR_MAX fill the list. A further add, on channel 1 or 2, is dropped with no
    // result and no change in count.
    for (uint32_t i = 0; i < TASKBAR_MAX; ++i) {
        feed(1, fakehost::taskbarAdd(i + 1, "w", 0, ""));
    }
    captured().clear();
    feed(1, fakehost::taskbarAdd(999, "w", 0, ""));
    feed(2, fakehost::taskbarAdd(999, "w", 0, ""));
    EXPECT_EQ(r_.record->TaskNum, TASKBAR_MAX);
    EXPECT_TRUE(results().empty());
}

TEST_F(HostReports, TextsAreCutToTheirFields)
{
    // A 200-byte title is kept as 127 bytes and a 300-byte path as 259; below, a 600-byte URL is
    // kept as 511 and a 200-byte user as 127.
    feed(1, fakehost::taskbarAdd(1, std::string(200, 't'), 0, std::string(300, 'p')));
    EXPECT_EQ(std::string(r_.record->TaskList[0].title), std::string(127, 't'));
    EXPECT_EQ(std::string(r_.record->TaskList[0].path), std::string(259, 'p'));
    feed(1, fakehost::openUrl(std::string(600, 'u')));
    EXPECT_EQ(std::string(r_.record->GBufWebUrl), std::string(511, 'u'));
    feed(1, fakehost::sessionUser(std::string(200, 's')));
    EXPECT_EQ(std::string(r_.record->GSessionUsr), std::string(127, 's'));
}

TEST_F(HostReports, RenameChangesEveryMatchingEntryLowerIndexFirstButNotOnChannel2)
{
    feed(1, fakehost::taskbarAdd(7, "old", 0, ""));
    feed(1, fakehost::taskbarAdd(8, "other", 0, ""));
    feed(1, fakehost::taskbarAdd(7, "old", 0, ""));
    captured().clear();
    // Handle 7 sits at indices 0 and 2. Channel 2 ignores renames, so both keep "old" and nothing
    // is reported.
    feed(2, fakehost::taskbarRename(7, "ignored"));
    EXPECT_TRUE(results().empty());
    EXPECT_STREQ(r_.record->TaskList[0].title, "old");
    feed(1, fakehost::taskbarRename(7, "new"));
    // Channel 1 renames both matches in list order and reports kind 4 for index 0, then for index
    // 2; index 1 is left alone.
    EXPECT_EQ(results(), (std::vector<Result>{{4, 0, 0}, {4, 2, 0}}));
    EXPECT_STREQ(r_.record->TaskList[0].title, "new");
    EXPECT_STREQ(r_.record->TaskList[1].title, "other");
    EXPECT_STREQ(r_.record->TaskList[2].title, "new");
    captured().clear();
    feed(5, fakehost::taskbarRename(8, "five")); // channel 5: renames only
    feed(5, fakehost::taskbarAdd(9, "no", 0, ""));
    // Channel 5 reports the rename of handle 8 at index 1, but its add of 9 neither reports nor
    // grows the list.
    EXPECT_EQ(results(), (std::vector<Result>{{4, 1, 0}}));
    EXPECT_EQ(r_.record->TaskNum, 3);
}

// One window message and the value GHasAppWnd must hold after it is handled.
struct WindowCase {
    const char* name;
    Bytes message;
    int32_t hasAppWindow;
};

TEST_F(HostReports, WindowScanCountsOnlyWholeRectanglesTallerThan30)
{
    // cut is a 30-high rectangle that does not count, followed by 15 of the 16 bytes of a 400-high
    // one taken from tallTail past its first two bytes. A 0 result shows the partial rectangle was
    // never read.
    Bytes cut = fakehost::windows({{0, 100, 500, 130}});
    const Bytes tallTail = fakehost::windows({{0, 0, 500, 400}});
    cut.insert(cut.end(), tallTail.begin() + 2, tallTail.begin() + 2 + 15); // 15 of 16 bytes
    const WindowCase table[] = {
        {"30 high does not count", fakehost::windows({{0, 100, 500, 130}}), 0},
        {"31 high counts", fakehost::windows({{0, 100, 500, 130}, {0, 100, 500, 131}}), 1},
        {"bottom above top counts (unsigned)", fakehost::windows({{0, 100, 500, 50}}), 1},
        {"no rectangles", fakehost::windows({}), 0},
        {"a cut rectangle is not read", cut, 0},
    };
    for (int channel : {1, 2}) {
        for (const WindowCase& c : table) {
            // Starting from the opposite value (1 - 0 = 1, 1 - 1 = 0) makes each case prove that
            // the handler wrote the flag.
            r_.record->GHasAppWnd = 1 - c.hasAppWindow;
            feed(channel, c.message);
            EXPECT_EQ(r_.record->GHasAppWnd, c.hasAppWindow) << c.name << " on " << channel;
        }
    }
    EXPECT_TRUE(results().empty());
}

TEST_F(HostReports, LanguageListKeepsFiftyAndSelectSetsOneFlag)
{
    std::vector<fakehost::Language> many;
    for (uint32_t i = 0; i < 60; ++i) {
        many.push_back({0x400 + i, "lang" + std::to_string(i), 0});
    }
    // Of 60 entries, only INPUTMETHOD_MAX are kept, the first ones in order, so "lang49" is at
    // index 49.
    feed(2, fakehost::languageList(many));
    EXPECT_EQ(r_.record->GLangNum, INPUTMETHOD_MAX);
    EXPECT_STREQ(r_.record->GLangList[49].name, "lang49");
    // Selecting 0x405 flags only index 5, whose id is 0x400 + 5. On channel 4, an id not in the
    // list clears every flag.
    feed(3, fakehost::languageSelect(0x405));
    for (int i = 0; i < INPUTMETHOD_MAX; ++i) {
        EXPECT_EQ(r_.record->GLangList[i].flag, i == 5 ? 1 : 0) << i;
    }
    feed(4, fakehost::languageSelect(0x9999));
    for (int i = 0; i < INPUTMETHOD_MAX; ++i) {
        EXPECT_EQ(r_.record->GLangList[i].flag, 0) << i;
    }
    // A new list replaces the old one: count 2, each flag taken from the message, and a 200-byte
    // name cut to 127.
    feed(3, fakehost::languageList({{0x804, "zh", 1}, {0x409, std::string(200, 'e'), 0}}));
    EXPECT_EQ(r_.record->GLangNum, 2);
    EXPECT_EQ(r_.record->GLangList[0].id, 0x804u);
    EXPECT_EQ(r_.record->GLangList[0].flag, 1);
    EXPECT_EQ(std::string(r_.record->GLangList[1].name), std::string(127, 'e'));
    feed(1, fakehost::languageList({{1, "x", 0}})); // not a channel-1 command
    EXPECT_EQ(r_.record->GLangNum, 2);
    EXPECT_TRUE(results().empty());
}

TEST_F(HostReports, ALanguageEntryCutShortEndsTheList)
{
    Bytes m = fakehost::languageList({{1, "one", 0}, {2, "two", 1}});
    m.resize(m.size() - 1); // the second entry loses its flag byte
    feed(2, m);
    // The entry cut short ends the list, so only the whole first entry counts.
    EXPECT_EQ(r_.record->GLangNum, 1);
    Bytes tooLong = fakehost::languageList({{1, "one", 0}});
    tooLong[2 + 1 + 4] = 0xFF; // the name's count far beyond the message
    feed(2, tooLong);
    // With its only entry unreadable, the list becomes empty: GLangNum drops to 0 instead of
    // keeping the earlier 1.
    EXPECT_EQ(r_.record->GLangNum, 0);
}

TEST_F(HostReports, LogonFinishedSetsTheStatusAndReports200)
{
    // On channel 2 a logon sets the status to 1, reports kind 1 with 200, and raises a single
    // command event carrying CMD_CODE_HOST_LOGON_OK.
    feed(2, fakehost::logonFinished());
    EXPECT_EQ(r_.record->GLoginStatus.load(), 1);
    EXPECT_EQ(results(), (std::vector<Result>{{1, 200, 0}}));
    const auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, EVENT_HANDLE_SEND_MSG_COMMAND);
    EXPECT_EQ(ev[0].wParam, CMD_CODE_HOST_LOGON_OK);
    feed(1, fakehost::logonFinished()); // channel 1 does not handle it
    EXPECT_EQ(results().size(), 1u);
}

TEST_F(HostReports, CaretPositionOrMinusOneWithoutACaret)
{
    feed(1, fakehost::caret(120, -4));
    feed(2, fakehost::noCaret());
    // A caret reports kind 7 with x and y, negative values included; no caret reports -1 for both.
    // The event carries x in wParam and y in lParam.
    EXPECT_EQ(results(), (std::vector<Result>{{7, 120, -4}, {7, -1, -1}}));
    const auto ev = events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].type, EVENT_HANDLE_ON_SET_INPUT_BOX_POS);
    EXPECT_EQ(ev[0].wParam, 120);
    EXPECT_EQ(ev[0].lParam, -4);
}

TEST_F(HostReports, NoticesOnChannel1)
{
    feed(1, fakehost::notice(100));
    feed(1, fakehost::notice(150));
    feed(1, fakehost::openUrl("https://example.test/x"));
    for (uint32_t quiet : {10u, 20u, 30u, 31u, 40u, 50u, 77u}) {
        feed(1, fakehost::notice(quiet));
    }
    // Notice 100 gives kind 8 and 150 gives kind 6, a URL gives kind 5 with its text in the event,
    // and codes 10 to 77 report nothing.
    EXPECT_EQ(results(), (std::vector<Result>{{8, 100, 0}, {6, 150, 0}, {5, 0, 0}}));
    const auto ev = events();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].type, EVENT_HANDLE_ON_EXEC_TERMINATED);
    EXPECT_EQ(ev[1].type, EVENT_HANDLE_ON_TIMEOUT_DISCONNECT);
    EXPECT_EQ(ev[2].type, EVENT_HANDLE_ON_OPEN_WEB_URL);
    EXPECT_EQ(ev[2].text, "https://example.test/x");
    feed(2, fakehost::notice(100)); // channel 2 only logs notices
    EXPECT_EQ(results().size(), 3u);
}

TEST_F(HostReports, HeartbeatReportsOnChannel1AndIsOnlyPrintedOnChannel7)
{
    feed(1, fakehost::heartbeat());
    feed(7, fakehost::heartbeat());
    // Only channel 1 reports a heartbeat, as kind 9 with one heartbeat event; channel 7 reports
    // nothing.
    EXPECT_EQ(results(), (std::vector<Result>{{9, 0, 0}}));
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].type, EVENT_HANDLE_ON_HEARTBEAT);
    // With no callback set, the handler must not call through it, so the count stays at 1.
    r_.record->RdpResultCallback = nullptr;
    feed(1, fakehost::heartbeat());
    EXPECT_EQ(results().size(), 1u);
}

// One reconnection case: the record's own user id, the session user the host reports, and whether
// a logoff must follow.
struct ReconnectCase {
    const char* name;
    const char* userId;
    const char* sessionUser;
    bool logsOff;
};

TEST_F(HostReports, ReconnectionLogsOffAnotherUsersSessionElseReportsTheLogon)
{
    // A real control channel is loaded and connected, because the logoff path writes to it.
    FakeChannelTable table(r_.context);
    ASSERT_TRUE(table.load(6));
    table.connect(6);
    const ReconnectCase cases[] = {
        {"same user", "u1", "u1", false},
        {"empty session user", "u1", "", false},
        {"empty own user", "", "u2", false},
        {"another user", "u1", "u2", true},
    };
    for (const ReconnectCase& c : cases) {
        captured().clear();
        table.clearWrites();
        // Status, logoff flag, writes, results and user id are reset for every case, so no case
        // depends on an earlier one.
        r_.record->GLoginStatus = 0;
        r_.record->GToLogoff = 0;
        writeRecordTextLocked(r_.record, r_.record->BufUsrId, sizeof(r_.record->BufUsrId), c.userId);
        feed(1, fakehost::sessionUser(c.sessionUser)); // the user arrives on channel 1
        feed(2, fakehost::reconnected());
        // Only when both ids are non-empty and differ does the reconnection log off: no result,
        // status 0, GToLogoff 1, and one write with Logoff's bytes. Otherwise it reports a logon.
        if (c.logsOff) {
            EXPECT_TRUE(results().empty()) << c.name;
            EXPECT_EQ(r_.record->GLoginStatus.load(), 0) << c.name;
            EXPECT_EQ(r_.record->GToLogoff.load(), 1) << c.name;
            ASSERT_EQ(table.writes().size(), 1u) << c.name;
            EXPECT_EQ(table.writes()[0].bytes, (Bytes{0x0A, 0x00, 0x02, 0x00, 0x00, 0x00}));
        } else {
            EXPECT_EQ(results(), (std::vector<Result>{{1, 200, 0}})) << c.name;
            EXPECT_EQ(r_.record->GLoginStatus.load(), 1) << c.name;
            EXPECT_TRUE(table.writes().empty()) << c.name;
        }
    }
}

TEST_F(HostReports, MalformedMessagesAreDroppedWithoutReadingPastTheEnd)
{
    const Bytes table[] = {
        {},
        {0x04},                                                      // one byte
        {0x63, 0x00},                                                // unknown command
        {0x04, 0x00, 1, 0, 0, 0},                                    // taskbar: 4 bytes after the command
        {0x04, 0x00, 1, 0, 0, 0, 0},                                 // taskbar: sub-command cut
        {0x04, 0x00, 1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}, // title count too big
        {0x84, 0x00, 1, 0, 0, 0, 5, 0, 0, 0},                        // caret: y missing
        {0x9F, 0x00, 200, 0},                                        // notice: flag cut
        {0x9F, 0x00, 200, 0, 0, 0, 50, 0, 0, 0, 'h'},                // URL count too big
    };
    // Every handler gets every malformed message, and none may report, add a task or write a URL.
    // Channel 6 is left out because handlerOf would map it to 7's handler.
    for (int channel : {1, 2, 3, 4, 5, 7}) {
        for (const Bytes& m : table) {
            // Copied to a buffer of exactly its size, so a read past the end
            // is caught by the address sanitizer.
            std::vector<uint8_t> exact(m);
            channels::ReadCursor cursor(exact.data(), exact.size());
            handlerOf(channel)(r_.record, cursor);
        }
    }
    EXPECT_TRUE(results().empty());
    EXPECT_EQ(r_.record->TaskNum, 0);
    EXPECT_STREQ(r_.record->GBufWebUrl, "");
}

} // namespace
