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

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "cloud_host_session_fixture.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/core/RdpClientObject.h"
#include "engine/rdp/session/HostBell.h"
#include "peers/fake_cloud_host_updates.h"

using namespace std::chrono_literals;
using rdptest::eventually;
using rdptest::RecordedEvent;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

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

class HostMessagesE2E : public CloudHostSessionFixture {
protected:
    HostMessagesE2E() : CloudHostSessionFixture("host-messages-e2e", kWidth, kHeight) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CloudHostSessionFixture::SetUp());
        connectToDesktop();
    }

    void expectPicture(const fakehost::Picture& picture)
    {
        CloudHostSessionFixture::expectPicture(picture, kWidth, kHeight);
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
        ASSERT_NO_FATAL_FAILURE(expectClickLands(kWidth - 1, kHeight - 1, 300, 200));
        EXPECT_EQ(connection_->count(EVENT_HANDLE_CON_ERROR), 0);
        EXPECT_TRUE(host_.hasClient());
    }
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
