// The status machine and the ways events reach the callback.
#include <gtest/gtest.h>

#include "engine/api/CalvoraApi.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/ClientEvents.h"
#include "engine_test_support.h"

namespace {

// One row of the status machine: the status before, the event with its wParam, and the status
// statusAfterEvent must return.
struct StatusCase {
    int32_t before;
    int32_t event;
    int64_t wParam;
    int32_t after;
};

// Short names that keep each table row on one line.
constexpr int32_t N = CLI_STATUS_NONE;
constexpr int32_t ING = CLI_STATUS_CONNECTING;
constexpr int32_t ED = CLI_STATUS_CONNECTED;
constexpr int32_t FAIL = CLI_STATUS_CONNECT_FAILED;
constexpr int32_t DIS = CLI_STATUS_DISCONNECTED;
constexpr int32_t KICK = CLI_STATUS_KICKOFF;
constexpr int32_t CMD = EVENT_HANDLE_SEND_MSG_COMMAND;

// For example, CONNECTING with EVENT_HANDLE_CON_RESULT and wParam 0 becomes CONNECTED, while -1
// leaves it as it was. A SEND_MSG_COMMAND of 1 to 10, or of -6, -31, -34, -35, -36 or -40, fails a
// connecting session; 11, -1, 21 and 507 leave it connecting; 200 connects it; and 202 disconnects
// it from CONNECTED or KICKOFF. Event 99 and EVENT_HANDLE_NONE change nothing.
const StatusCase kStatusTable[] = {
    {ING, EVENT_HANDLE_CON_RESULT, 0, ED},
    {ING, EVENT_HANDLE_CON_RESULT, -1, ING},
    {N, EVENT_HANDLE_CON_RESULT, -1, N},
    {ED, EVENT_HANDLE_CON_ERROR, 4502, DIS},
    {N, CMD, 0, ING},
    {N, CMD, 1, FAIL},
    {ING, CMD, 2, FAIL},
    {ING, CMD, 3, FAIL},
    {ING, CMD, 4, FAIL},
    {ING, CMD, 5, FAIL},
    {ING, CMD, 6, FAIL},
    {ING, CMD, 7, FAIL},
    {ING, CMD, 8, FAIL},
    {ING, CMD, 9, FAIL},
    {ING, CMD, 10, FAIL},
    {ING, CMD, 11, ING},
    {ING, CMD, -6, FAIL},
    {ING, CMD, -31, FAIL},
    {ING, CMD, -34, FAIL},
    {ING, CMD, -35, FAIL},
    {ING, CMD, -36, FAIL},
    {ING, CMD, -40, FAIL},
    {ING, CMD, -1, ING},
    {ING, CMD, 21, ING},
    {ING, CMD, 200, ED},
    {ED, CMD, 202, DIS},
    {KICK, CMD, 202, DIS},
    {ED, CMD, 204, ED},
    {ED, CMD, 203, ED},
    {ED, CMD, 400, ED},
    {ED, CMD, 411, ED},
    {ING, CMD, 507, ING},
    {ED, EVENT_HANDLE_OTHER_MESSAGE, 0, KICK},
    {N, EVENT_HANDLE_CLIENT_START_ACTION, 800, ING},
    {ING, EVENT_HANDLE_CLIENT_STOP_ACTION, 0, FAIL},
    {ED, EVENT_HANDLE_CLIENT_STOP_ACTION, 0, DIS},
    {N, EVENT_HANDLE_CLIENT_STOP_ACTION, 0, DIS},
    {ED, EVENT_HANDLE_REDRAW_ACTION, 0, ED},
    {ED, EVENT_HANDLE_LOGIN_MSG_COMMAND, -6, ED},
    {ED, EVENT_HANDLE_PLAY_SOUND, 4, ED},
    {ING, EVENT_HANDLE_PLAY_SOUND, 0, ING},
    {ED, EVENT_HANDLE_NONE, 0, ED},
    {ED, 99, 0, ED},
};

} // namespace

TEST(Events, StatusTable)
{
    for (const StatusCase& c : kStatusTable) {
        // The trace names the failing row, since one test walks the whole table.
        SCOPED_TRACE(testing::Message() << "status " << c.before << " event " << c.event << " w " << c.wParam);
        EXPECT_EQ(statusAfterEvent(c.before, c.event, c.wParam), c.after);
    }
}

TEST(Events, CallbackSeesTheNewStatusAndTheArgumentsUnchanged)
{
    apiOnInitLib();
    EventRecorder::install();
    const int64_t h = apiCreateNewRdpClientSettingById();
    RdpClientObject* r = apiGetRdpClientObject(h);
    // Sets the status by hand so that the next two calls start from CONNECTING.
    r->ConnStatus = CLI_STATUS_CONNECTING;
    CalvoraRdpMsgEventHandleCallback(r, EVENT_HANDLE_CON_RESULT, 0, 7, "", 0, nullptr);
    CalvoraRdpMsgOnCommandCallback(r, 2);
    const auto events = EventRecorder::events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].handle, h);
    EXPECT_EQ(events[0].type, EVENT_HANDLE_CON_RESULT);
    EXPECT_EQ(events[0].lParam, 7);
    // CONNECTED, not CONNECTING: the status has already moved when the callback runs.
    EXPECT_EQ(events[0].statusDuringCall, CLI_STATUS_CONNECTED);
    EXPECT_EQ(events[1].type, EVENT_HANDLE_SEND_MSG_COMMAND);
    EXPECT_EQ(events[1].wParam, 2);
    EXPECT_EQ(events[1].lParam, 0);
    // The command arrives as wParam with lParam 0, and the callback already sees CONNECT_FAILED.
    EXPECT_EQ(events[1].statusDuringCall, CLI_STATUS_CONNECT_FAILED);
}

TEST(Events, WithoutACallbackStopChangesStatusButACommandDoesNot)
{
    apiOnInitLib();
    apiSetRdpClientEventCallback(nullptr);
    const int64_t h = apiCreateNewRdpClientSettingById();
    RdpClientObject* r = apiGetRdpClientObject(h);
    r->ConnStatus = CLI_STATUS_CONNECTING;
    // By the table, command 1 would take CONNECTING to CONNECT_FAILED, yet without a callback the
    // status stays. The stop below moves it anyway.
    CalvoraRdpMsgOnCommandCallback(r, 1);
    EXPECT_EQ(apiGetRdpClientConnStatus(h), CLI_STATUS_CONNECTING);
    CalvoraRdpMsgEventHandleCallback(r, EVENT_HANDLE_CLIENT_STOP_ACTION, 0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(apiGetRdpClientConnStatus(h), CLI_STATUS_CONNECT_FAILED);
}

// One result-hook call (the kind with its two arguments a and b) and the event type and parameters
// it should raise.
struct HookCase {
    int kind;
    int64_t a;
    int64_t b;
    int expectedType; // -1: nothing raised
    int64_t wParam;
    int64_t lParam;
};

TEST(Events, ResultHookKindsBecomeEvents)
{
    apiOnInitLib();
    // The task kinds raise EVENT_HANDLE_MENU_CHANGED with code 2, 3 or 4 as wParam and a as
    // lParam. The timeout kind drops both arguments. Kinds 10 and 0 raise nothing, yet still
    // return 1.
    const HookCase cases[] = {
        {RESULT_TYPE_ON_CONNECTED, 200, 9, EVENT_HANDLE_SEND_MSG_COMMAND, 200, 0},
        {RESULT_TYPE_TASK_ADDED, 3, 9, EVENT_HANDLE_MENU_CHANGED, 2, 3},
        {RESULT_TYPE_TASK_REMOVED, 4, 9, EVENT_HANDLE_MENU_CHANGED, 3, 4},
        {RESULT_TYPE_TASK_RENAMED, 5, 9, EVENT_HANDLE_MENU_CHANGED, 4, 5},
        {RESULT_TYPE_TIMEOUT_EXIT, 1, 2, EVENT_HANDLE_ON_TIMEOUT_DISCONNECT, 0, 0},
        {RESULT_TYPE_CARET_POS, 10, 20, EVENT_HANDLE_ON_SET_INPUT_BOX_POS, 10, 20},
        {RESULT_TYPE_EXEC_TERMINATED, 11, 21, EVENT_HANDLE_ON_EXEC_TERMINATED, 11, 21},
        {RESULT_TYPE_ON_HEARTBEAT, 12, 22, EVENT_HANDLE_ON_HEARTBEAT, 12, 22},
        {10, 1, 1, -1, 0, 0},
        {0, 1, 1, -1, 0, 0},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.kind);
        // Reinstalling empties the recorder, so each case sees only its own events.
        EventRecorder::install();
        const int64_t h = apiCreateNewRdpClientSettingById();
        RdpClientObject* r = apiGetRdpClientObject(h);
        EXPECT_EQ(r->RdpResultCallback(h, c.kind, c.a, c.b), 1);
        const auto events = EventRecorder::events();
        if (c.expectedType < 0) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, c.expectedType);
        EXPECT_EQ(events[0].wParam, c.wParam);
        EXPECT_EQ(events[0].lParam, c.lParam);
    }
}

TEST(Events, OpenUrlHookHandsOutACopyOfTheUrl)
{
    apiOnInitLib();
    EventRecorder::install();
    const int64_t h = apiCreateNewRdpClientSettingById();
    RdpClientObject* r = apiGetRdpClientObject(h);
    EXPECT_EQ(OnRdpResultCallback(h, RESULT_TYPE_OPEN_WEB_URL, 0, 0), 1);
    // Fills the record's URL buffer so that the second call has a text to hand out.
    writeRecordTextLocked(r, r->GBufWebUrl, sizeof(r->GBufWebUrl), "https://example.com/a");
    EXPECT_EQ(OnRdpResultCallback(h, RESULT_TYPE_OPEN_WEB_URL, 0, 0), 1);
    const auto events = EventRecorder::events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, EVENT_HANDLE_ON_OPEN_WEB_URL);
    // The first call, made with an empty buffer, still raises the event, with length 0.
    EXPECT_EQ(events[0].length, 0);
    EXPECT_EQ(events[1].text, "https://example.com/a");
    // 21 is the length of the URL, carried by the event.
    EXPECT_EQ(events[1].length, 21);
}

TEST(Events, ResultHookOfAnUnknownHandleRaisesNothing)
{
    apiOnInitLib();
    EventRecorder::install();
    apiCreateNewRdpClientSettingById();
    // 987654 is a handle never created, so the hook returns -1 instead of 1.
    EXPECT_EQ(OnRdpResultCallback(987654, RESULT_TYPE_ON_HEARTBEAT, 1, 1), -1);
    EXPECT_TRUE(EventRecorder::events().empty());
}

TEST(Events, EnumeratorNames)
{
    EXPECT_STREQ(apiGetRdpClientConnStatusString(0), "CLI_STATUS_NONE");
    EXPECT_STREQ(apiGetRdpClientConnStatusString(6), "CLI_STATUS_KICKOFF");
    // Statuses past 6 and below 0 both map to the same error name, and events past 21 likewise.
    EXPECT_STREQ(apiGetRdpClientConnStatusString(7), "CLI_STATUS_____ERROR____");
    EXPECT_STREQ(apiGetRdpClientConnStatusString(-1), "CLI_STATUS_____ERROR____");
    EXPECT_STREQ(apiGetRdpClientEventTypeString(4), "EVENT_HANDLE_SEND_MSG_COMMAND");
    EXPECT_STREQ(apiGetRdpClientEventTypeString(20), "EVENT_HANDLE_LOGIN_MSG_COMMAND");
    EXPECT_STREQ(apiGetRdpClientEventTypeString(21), "EVENT_HANDLE_PLAY_SOUND");
    EXPECT_STREQ(apiGetRdpClientEventTypeString(22), "EVENT_HANDLE_____ERROR____");
}
