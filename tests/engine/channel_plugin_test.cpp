// The custom channels' life on FreeRDP's Ex channel API, driven through a
// stand-in entry-point table: registration, opening and closing, the worker
// that handles whole messages in order, the control channel's publication
// and writes from threads other than the loading one.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "channel_test_support.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/channels/ControlRequests.h"
#include "engine_test_support.h"
#include "peers/fake_cloud_host_messages.h"

using channeltest::ChannelRecord;
using channeltest::FakeChannelTable;
using Bytes = std::vector<uint8_t>;

namespace {

// Each test gets a fresh ChannelRecord and a FakeChannelTable built on that record's context.
// Members are built in declaration order, so table_ must stay declared after r_, or it would read
// a context that does not exist yet.
class ChannelPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Record and context are checked first so that a failed setup ends the test here instead
        // of crashing in a later dereference; the event recorder is installed before any channel
        // is loaded.
        ASSERT_NE(r_.record, nullptr);
        ASSERT_NE(r_.context, nullptr);
        EventRecorder::install();
    }
    // Counts the recorded events that carry both this connection's handle and the given type; the
    // bool adds 0 or 1. For example, three menu-changed events for r_.handle plus one for another
    // handle give 3.
    int eventCount(int32_t type)
    {
        int n = 0;
        for (const auto& e : EventRecorder::events()) {
            n += e.handle == r_.handle && e.type == type;
        }
        return n;
    }
    ChannelRecord r_;
    FakeChannelTable table_{r_.context};
};

// One expected registration: the number passed to load(), and the name and option bits that entry
// must put in its channel definition.
struct ChannelDefinition {
    int number;
    const char* name;
    ULONG options;
};

TEST_F(ChannelPlugin, EachEntryRegistersItsNameAndOptionsOnTheExApi)
{
    const ChannelDefinition expected[] = {
        {1, "66D68EC", 0xC0A00000}, {2, "7E44265", 0xC0A00000}, {3, "D675493", 0xC0A00000}, {4, "5D26328", 0xC0A00000},
        {5, "4A878B1", 0xC0A00000}, {6, "84A42FF", 0xC0800000}, {7, "4A878B2", 0xC0A00000}};
    for (const ChannelDefinition& d : expected) {
        // The name is streamed so that a failing row is identified by its channel.
        ASSERT_TRUE(table_.load(d.number)) << d.name;
        const FakeChannelTable::Channel& c = table_.slot(d.number);
        EXPECT_STREQ(c.def.name, d.name);
        EXPECT_EQ(c.def.options, d.options) << d.name;
        // Non-null userParam and initEvent show the entry handed FreeRDP a plugin pointer and an
        // init-event callback.
        EXPECT_NE(c.userParam, nullptr);
        EXPECT_NE(c.initEvent, nullptr);
    }
    // Distinct entry functions: FreeRDP skips one it has already loaded.
    for (int a = 1; a <= 7; ++a) {
        // b starts at a + 1, so each unordered pair is compared once: 21 pairs for 7 entries.
        for (int b = a + 1; b <= 7; ++b) {
            EXPECT_NE(channels::customChannelEntry(a), channels::customChannelEntry(b));
        }
    }
}

TEST_F(ChannelPlugin, ALegacyEntryPointTableIsRefused)
{
    // The table is zeroed and given the right cbSize, so only the magic number marks it as foreign
    // and the entry must return FALSE because of that alone.
    CHANNEL_ENTRY_POINTS_FREERDP_EX foreign{};
    foreign.cbSize = sizeof(foreign);
    foreign.MagicNumber = 0; // not FreeRDP's own table
    EXPECT_FALSE(
        channels::customChannelEntry(2)(reinterpret_cast<PCHANNEL_ENTRY_POINTS_EX>(&foreign), table_.initHandle(2)));
}

TEST_F(ChannelPlugin, ControlChannelIsPublishedFromItsEntryUntilItsTermination)
{
    // The control channel's plugin is null before load and equals the table's userParam once entry
    // 6 has run.
    EXPECT_EQ(r_.record->GVc6pluginPtr, nullptr);
    ASSERT_TRUE(table_.load(6));
    EXPECT_EQ(r_.record->GVc6pluginPtr, table_.slot(6).userParam);
    table_.connect(6);
    table_.disconnect(6);
    // Connect and disconnect leave the publication in place; only terminate() clears it.
    EXPECT_NE(r_.record->GVc6pluginPtr, nullptr);
    table_.terminate(6);
    EXPECT_EQ(r_.record->GVc6pluginPtr, nullptr);
}

TEST_F(ChannelPlugin, MessagesReachTheHandlerWholeAndInOrder)
{
    ASSERT_TRUE(table_.load(1));
    table_.connect(1);
    EXPECT_TRUE(table_.slot(1).open);
    // Three windows in one message split into 7-byte chunks, then a remove.
    table_.deliver(1, fakehost::taskbarAdd(0xA, "Alpha", 1, "C:\\a.exe"), 7);
    table_.deliver(1, fakehost::taskbarAdd(0xB, "Beta", 2, "C:\\b.exe"), 7);
    table_.deliver(1, fakehost::taskbarRemove(0xA), 3);
    table_.disconnect(1); // the worker handles what is queued, then ends
    EXPECT_FALSE(table_.slot(1).open);
    // One connect/disconnect cycle must close the channel exactly once.
    EXPECT_EQ(table_.slot(1).closes, 1);
    // Add A, add B, remove A leaves B alone at index 0. Three menu-changed events mean each
    // message reached the handler once, whole.
    ASSERT_EQ(r_.record->TaskNum, 1);
    EXPECT_EQ(r_.record->TaskList[0].hwnd, 0xBu);
    EXPECT_STREQ(r_.record->TaskList[0].title, "Beta");
    EXPECT_EQ(eventCount(EVENT_HANDLE_MENU_CHANGED), 3);
}

TEST_F(ChannelPlugin, MalformedMessagesAreDroppedWithoutAChannelError)
{
    ASSERT_TRUE(table_.load(2));
    table_.connect(2);
    const uint8_t junk[4] = {0x0C, 0x00, 0x01, 0x02};
    // Arguments are data, chunk length, announced total and flags: 2 of 4 bytes marked first and
    // last, 4 bytes against a total past any cap, a zero length, and a last chunk with no first.
    table_.chunk(2, junk, 2, 4, CHANNEL_FLAG_FIRST | CHANNEL_FLAG_LAST); // short
    table_.chunk(2, junk, 4, 0xFFFFFFFFu, CHANNEL_FLAG_FIRST);           // oversized
    table_.chunk(2, junk, 0, 0, CHANNEL_FLAG_FIRST | CHANNEL_FLAG_LAST); // empty
    table_.chunk(2, junk, 4, 4, CHANNEL_FLAG_LAST);                      // no first chunk
    // A valid message after the four drops still completes, so no dropped message left state
    // behind.
    table_.deliver(2, fakehost::logonFinished());                        // still works after
    table_.disconnect(2);
    EXPECT_EQ(getChannelError(r_.context), static_cast<UINT>(CHANNEL_RC_OK));
    // Status 1 is set by the logon message, which proves it was handled.
    EXPECT_EQ(r_.record->GLoginStatus.load(), 1);
}

TEST_F(ChannelPlugin, ChunksAfterCloseAreDropped)
{
    ASSERT_TRUE(table_.load(2));
    table_.connect(2);
    table_.disconnect(2);
    // FreeRDP still calls the open event of a closed static channel.
    table_.deliver(2, fakehost::logonFinished());
    // Status 0 shows the message delivered after the close was discarded.
    EXPECT_EQ(r_.record->GLoginStatus.load(), 0);
    EXPECT_EQ(getChannelError(r_.context), static_cast<UINT>(CHANNEL_RC_OK));
}

TEST_F(ChannelPlugin, DisconnectWithoutConnectIsHarmless)
{
    // Channels 5 and 1 are loaded but never connected; disconnecting them must close nothing.
    for (int n : {5, 1}) {
        ASSERT_TRUE(table_.load(n));
        table_.disconnect(n);
        EXPECT_EQ(table_.slot(n).closes, 0);
    }
    EXPECT_EQ(getChannelError(r_.context), static_cast<UINT>(CHANNEL_RC_OK));
}

TEST_F(ChannelPlugin, ReconnectOpensANewWorkerOnTheSamePlugin)
{
    ASSERT_TRUE(table_.load(2));
    // Kept so the test can check that the second connect reuses the same plugin object.
    void* plugin = table_.slot(2).userParam;
    table_.connect(2);
    table_.disconnect(2);
    table_.connect(2);
    EXPECT_EQ(table_.slot(2).userParam, plugin);
    table_.deliver(2, fakehost::logonFinished());
    table_.disconnect(2);
    EXPECT_EQ(r_.record->GLoginStatus.load(), 1);
    // Two closes, one for each connect/disconnect cycle.
    EXPECT_EQ(table_.slot(2).closes, 2);
}

TEST_F(ChannelPlugin, DisconnectReleasesAHalfMessage)
{
    ASSERT_TRUE(table_.load(2));
    table_.connect(2);
    const Bytes logon = fakehost::logonFinished();
    // Only the logon message's first two bytes are used, sent as two 1-byte chunks of an announced
    // 2-byte message.
    const uint8_t header[2] = {logon[0], logon[1]};
    table_.chunk(2, header, 1, 2, CHANNEL_FLAG_FIRST);
    // The first chunk is still pending when the disconnect comes. The disconnect must drop it, so
    // after reconnecting the last chunk has no start.
    table_.disconnect(2);
    table_.connect(2);
    // The rest of the old message no longer completes anything.
    table_.chunk(2, header + 1, 1, 2, CHANNEL_FLAG_LAST);
    table_.disconnect(2);
    EXPECT_EQ(r_.record->GLoginStatus.load(), 0);
    EXPECT_EQ(getChannelError(r_.context), static_cast<UINT>(CHANNEL_RC_OK));
}

TEST_F(ChannelPlugin, TerminationWithoutDisconnectStopsTheWorkerFirst)
{
    ASSERT_TRUE(table_.load(2));
    table_.connect(2);
    table_.deliver(2, fakehost::logonFinished());
    // Terminating without a disconnect must still let the worker handle the queued logon, so
    // status ends at 1.
    table_.terminate(2);
    EXPECT_EQ(r_.record->GLoginStatus.load(), 1);
}

TEST_F(ChannelPlugin, ControlChannelReleasesWhatTheHostSendsUnread)
{
    ASSERT_TRUE(table_.load(6));
    table_.connect(6);
    // A logon sent on the control channel leaves the status at 0: what arrives on channel 6 is not
    // passed to the report handlers.
    table_.deliver(6, fakehost::logonFinished());
    table_.disconnect(6);
    EXPECT_EQ(r_.record->GLoginStatus.load(), 0);
}

TEST_F(ChannelPlugin, AWriteFromAnotherThreadGoesThroughTheExWrite)
{
    ASSERT_TRUE(table_.load(6));
    table_.connect(6);
    int rc = -1;
    std::thread::id writer;
    // Logoff runs on a new thread, and its id is kept so it can be matched against the thread the
    // fake recorded for the write.
    std::thread t([&] {
        writer = std::this_thread::get_id();
        rc = Logoff(r_.record);
    });
    // Joining before reading rc and writer orders the lambda's stores before the checks.
    t.join();
    EXPECT_EQ(rc, 0);
    const auto writes = table_.writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].thread, writer);
    EXPECT_NE(writes[0].thread, std::this_thread::get_id());
    // The write must target the open handle that connect() gave channel 6.
    EXPECT_EQ(writes[0].openHandle, table_.slot(6).openHandle);
    EXPECT_EQ(writes[0].bytes, (std::vector<uint8_t>{0x0A, 0x00, 0x02, 0x00, 0x00, 0x00}));
}

} // namespace
