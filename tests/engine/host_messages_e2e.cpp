// What a host sends besides its picture never ends the session. Every
// message FreeRDP 2.11 hands to a client callback whose missing handler
// fails the PDU (and with it the connection) is either handled once the
// client is set up or never announced, so that no host sends it; the table
// below says which, and is checked on a live connection. Then the fake
// cloud host sends each message its server API can send, mid-session: after
// each the session goes on, the frame is the host's picture pixel for pixel
// and a click lands where it was aimed. The host's bell reaches the
// application as one EVENT_HANDLE_PLAY_SOUND per Play Sound PDU.
#include <gtest/gtest.h>

#include <freerdp/freerdp.h>
#include <freerdp/graphics.h>
#include <freerdp/input.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/core/RdpClientObject.h"
#include "engine/rdp/HostBell.h"
#include "engine/rdp/RdpSession.h"
#include "engine/wrapper/RdpFrameAccess.h"
#include "peers/fake_cloud_host.h"
#include "peers/fake_cloud_host_updates.h"
#include "rdp_e2e_support.h"
#include "rdp_test_folders.h"

using namespace std::chrono_literals;
using fakehost::FakeCloudHost;
using rdptest::EngineConnection;
using rdptest::eventually;
using rdptest::RecordedEvent;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Pixels of the frame that are not the picture's; -1 when there is no
// frame of the session's size.
long pixelsOff(int64_t handle, const fakehost::Picture& picture)
{
    RdpFrameReadLock lock(handle);
    int width = 0, height = 0, bytes = 0;
    if (!lock.held() || apiGetRdpClientGdiData(handle, &width, &height, &bytes) != 1 || bytes != 4 || width != kWidth ||
        height != kHeight) {
        return -1;
    }
    const uint8_t* frame = apiGetRdpClientGdiBuffer(handle);
    if (!frame) {
        return -1;
    }
    long off = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            off += rdptest::pixelAt(frame, width * 4, x, y) != rdptest::asShownAt16Bits(picture(x, y, width, height));
        }
    }
    return off;
}

// Where FreeRDP's failing default is met: a slot the client's setup must
// have filled, or an order the client must not announce.
struct SlotCase {
    const char* message;
    const char* handledBy;
    std::function<bool(rdpContext*)> holds;
};

bool announced(rdpContext* c, int index)
{
    return c->settings->OrderSupport[index] != FALSE;
}

const SlotCase kSlots[] = {
    // update.c and the data PDUs of rdp.c
    {"Play Sound", "the engine (the host's bell)",
     [](rdpContext* c) { return c->update->PlaySound == rdp::ringHostBell; }},
    {"Pointer Position", "FreeRDP's pointer cache", [](rdpContext* c) { return c->update->pointer->PointerPosition; }},
    {"Pointer System", "FreeRDP's pointer cache", [](rdpContext* c) { return c->update->pointer->PointerSystem; }},
    {"Pointer Color", "FreeRDP's pointer cache", [](rdpContext* c) { return c->update->pointer->PointerColor; }},
    {"Pointer Large", "FreeRDP's pointer cache", [](rdpContext* c) { return c->update->pointer->PointerLarge; }},
    {"Pointer New", "FreeRDP's pointer cache", [](rdpContext* c) { return c->update->pointer->PointerNew; }},
    {"Pointer Cached", "FreeRDP's pointer cache", [](rdpContext* c) { return c->update->pointer->PointerCached; }},
    {"pointer shapes", "the engine's pointer prototype",
     [](rdpContext* c) {
         const rdpPointer* p = c->graphics->Pointer_Prototype;
         return p->New && p->Free && p->Set && p->SetNull && p->SetDefault && p->SetPosition;
     }},
    {"Bitmap Update", "the engine", [](rdpContext* c) { return c->update->BitmapUpdate; }},
    {"Palette", "FreeRDP's GDI", [](rdpContext* c) { return c->update->Palette; }},
    // fastpath.c: the surface commands fail without a handler as well
    {"Surface Bits", "the engine", [](rdpContext* c) { return c->update->SurfaceBits; }},
    {"Surface Frame Marker", "FreeRDP's GDI", [](rdpContext* c) { return c->update->SurfaceFrameMarker; }},
    // orders.c: bounds and primary orders
    {"Set Bounds", "FreeRDP's GDI", [](rdpContext* c) { return c->update->SetBounds; }},
    {"DstBlt", "FreeRDP's GDI", [](rdpContext* c) { return c->update->primary->DstBlt; }},
    {"PatBlt", "FreeRDP's brush cache", [](rdpContext* c) { return c->update->primary->PatBlt; }},
    {"ScrBlt", "FreeRDP's GDI", [](rdpContext* c) { return c->update->primary->ScrBlt; }},
    {"OpaqueRect", "FreeRDP's GDI", [](rdpContext* c) { return c->update->primary->OpaqueRect; }},
    {"MultiOpaqueRect", "FreeRDP's GDI", [](rdpContext* c) { return c->update->primary->MultiOpaqueRect; }},
    {"LineTo", "FreeRDP's GDI", [](rdpContext* c) { return c->update->primary->LineTo; }},
    {"Polyline", "FreeRDP's GDI", [](rdpContext* c) { return c->update->primary->Polyline; }},
    {"MemBlt", "FreeRDP's bitmap cache", [](rdpContext* c) { return c->update->primary->MemBlt; }},
    {"Mem3Blt", "FreeRDP's bitmap cache", [](rdpContext* c) { return c->update->primary->Mem3Blt; }},
    {"GlyphIndex", "FreeRDP's glyph cache", [](rdpContext* c) { return c->update->primary->GlyphIndex; }},
    {"FastIndex", "FreeRDP's glyph cache", [](rdpContext* c) { return c->update->primary->FastIndex; }},
    {"FastGlyph", "FreeRDP's glyph cache", [](rdpContext* c) { return c->update->primary->FastGlyph; }},
    {"PolygonSC", "FreeRDP's brush cache (and not announced)",
     [](rdpContext* c) { return c->update->primary->PolygonSC && !announced(c, NEG_POLYGON_SC_INDEX); }},
    {"PolygonCB", "FreeRDP's brush cache (and not announced)",
     [](rdpContext* c) { return c->update->primary->PolygonCB && !announced(c, NEG_POLYGON_CB_INDEX); }},
    {"EllipseSC", "FreeRDP's GDI (and not announced)",
     [](rdpContext* c) { return c->update->primary->EllipseSC && !announced(c, NEG_ELLIPSE_SC_INDEX); }},
    {"EllipseCB", "FreeRDP's GDI (and not announced)",
     [](rdpContext* c) { return c->update->primary->EllipseCB && !announced(c, NEG_ELLIPSE_CB_INDEX); }},
    {"DrawNineGrid", "not announced", [](rdpContext* c) { return !announced(c, NEG_DRAWNINEGRID_INDEX); }},
    {"MultiDrawNineGrid", "not announced", [](rdpContext* c) { return !announced(c, NEG_MULTI_DRAWNINEGRID_INDEX); }},
    {"MultiDstBlt", "not announced", [](rdpContext* c) { return !announced(c, NEG_MULTIDSTBLT_INDEX); }},
    {"MultiPatBlt", "not announced", [](rdpContext* c) { return !announced(c, NEG_MULTIPATBLT_INDEX); }},
    // FreeRDP checks MultiScrBlt against the MultiDstBlt entry.
    {"MultiScrBlt", "not announced",
     [](rdpContext* c) { return !announced(c, NEG_MULTISCRBLT_INDEX) && !announced(c, NEG_MULTIDSTBLT_INDEX); }},
    {"SaveBitmap", "not announced", [](rdpContext* c) { return !announced(c, NEG_SAVEBITMAP_INDEX); }},
    // orders.c: secondary orders
    {"Cache Bitmap", "FreeRDP's bitmap cache", [](rdpContext* c) { return c->update->secondary->CacheBitmap; }},
    {"Cache Bitmap V2", "FreeRDP's bitmap cache", [](rdpContext* c) { return c->update->secondary->CacheBitmapV2; }},
    {"Cache Bitmap V3", "FreeRDP's bitmap cache", [](rdpContext* c) { return c->update->secondary->CacheBitmapV3; }},
    {"Cache Color Table", "FreeRDP's palette cache",
     [](rdpContext* c) { return c->update->secondary->CacheColorTable; }},
    {"Cache Glyph", "FreeRDP's glyph cache", [](rdpContext* c) { return c->update->secondary->CacheGlyph; }},
    {"Cache Glyph V2", "FreeRDP's glyph cache", [](rdpContext* c) { return c->update->secondary->CacheGlyphV2; }},
    {"Cache Brush", "FreeRDP's brush cache", [](rdpContext* c) { return c->update->secondary->CacheBrush; }},
};

class HostMessagesE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        rdp::setRelaySocketFolder(scratch_ / "sock");
        ASSERT_TRUE(host_.start()) << host_.error();
        host_.paintDesktop();
        connection_ = std::make_unique<EngineConnection>("127.0.0.1", host_.port(), kWidth, kHeight);
        ASSERT_NE(connection_->record(), nullptr);
        connection_->start();
        ASSERT_TRUE(connection_->waitForEvent(EVENT_HANDLE_CON_RESULT, 20s));
        const std::vector<RecordedEvent> events = connection_->events();
        const auto result = std::find_if(events.begin(), events.end(),
                                         [](const RecordedEvent& e) { return e.type == EVENT_HANDLE_CON_RESULT; });
        ASSERT_EQ(result->wParam, 0) << result->text;
        ASSERT_TRUE(host_.waitForClient(10s));
        expectPicture(fakehost::desktopPicture());
    }
    void TearDown() override
    {
        connection_.reset();
        host_.stop();
    }

    int64_t handle() const { return connection_->handle(); }

    void expectPicture(const fakehost::Picture& picture)
    {
        long off = -1;
        EXPECT_TRUE(eventually([&] { return (off = pixelsOff(handle(), picture)) == 0; }, 10s))
            << off << " pixels are not the host's";
    }

    // The session took the message and went on: a picture the host paints
    // after it is shown (it arrives behind the message), the desktop again
    // whole, and a click lands on the pixel aimed at.
    void expectSessionGoesOn(uint32_t colour)
    {
        ASSERT_TRUE(host_.waitForPainted(host_.paint(colour), 10s)) << "the client is gone";
        expectPicture(fakehost::solidPicture(colour));
        ASSERT_TRUE(host_.waitForPainted(host_.paintDesktop(), 10s)) << "the client is gone";
        expectPicture(fakehost::desktopPicture());
        const size_t before = host_.pointerEvents().size();
        const uint16_t down = PTR_FLAGS_BUTTON1 | PTR_FLAGS_DOWN;
        ASSERT_EQ(apiSendRdpClientMouseEvent(handle(), down, kWidth - 1, kHeight - 1), 1);
        ASSERT_EQ(apiSendRdpClientMouseEvent(handle(), PTR_FLAGS_BUTTON1, 300, 200), 1);
        ASSERT_TRUE(host_.waitForPointerEvents(before + 2, 5s));
        const std::vector<fakehost::PointerEvent> events = host_.pointerEvents();
        EXPECT_EQ(events[before], (fakehost::PointerEvent{down, kWidth - 1, kHeight - 1}));
        EXPECT_EQ(events[before + 1], (fakehost::PointerEvent{PTR_FLAGS_BUTTON1, 300, 200}));
        EXPECT_EQ(connection_->count(EVENT_HANDLE_CON_ERROR), 0);
        EXPECT_TRUE(host_.hasClient());
    }

    const rdptest::ScratchFolder scratch_{"host-messages-e2e"};
    FakeCloudHost host_;
    std::unique_ptr<EngineConnection> connection_;
};

TEST_F(HostMessagesE2E, EveryMessageWithAFailingDefaultIsHandledOrNeverAnnounced)
{
    rdpContext* context = connection_->record()->ContextPtr.load();
    ASSERT_NE(context, nullptr);
    for (const SlotCase& c : kSlots) {
        EXPECT_TRUE(c.holds(context)) << c.message << ": not " << c.handledBy;
    }
}

TEST_F(HostMessagesE2E, AfterEachMessageTheSessionGoesOnWithTheHostsPictureAndClicks)
{
    uint32_t colour = 0x204060;
    for (const std::string& name : fakehost::hostUpdateNames()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(host_.sendUpdate(name, 5s)) << "the host could not send it";
        ASSERT_NO_FATAL_FAILURE(expectSessionGoesOn(colour));
        colour += 0x081808;
    }
    const std::vector<RecordedEvent> events = connection_->events();
    const auto bell = std::find_if(events.begin(), events.end(),
                                   [](const RecordedEvent& e) { return e.type == EVENT_HANDLE_PLAY_SOUND; });
    ASSERT_NE(bell, events.end());
    EXPECT_EQ(bell->wParam, 200); // ms
    EXPECT_EQ(bell->lParam, 880); // Hz
    EXPECT_EQ(bell->status, CLI_STATUS_CONNECTED);
    EXPECT_EQ(connection_->count(EVENT_HANDLE_PLAY_SOUND), 1);
}

// A host that rings as fast as it can: every bell is one event, and the
// session carries on as before.
TEST_F(HostMessagesE2E, AHundredBellsAreAHundredEventsAndTheSessionGoesOn)
{
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(host_.sendUpdate("play-sound", 5s)) << "bell " << i;
    }
    EXPECT_TRUE(eventually([&] { return connection_->count(EVENT_HANDLE_PLAY_SOUND) == 100; }, 10s))
        << connection_->count(EVENT_HANDLE_PLAY_SOUND) << " bells arrived";
    expectSessionGoesOn(0x336699);
}

} // namespace
