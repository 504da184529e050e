/*
 * Sends a fixed set of named host updates that are not part of the picture, through FreeRDP's
 * server-side update callbacks. One table maps each name to a sender. The sender builds the update
 * on its own stack, points it at buffers it owns and calls the matching callback on the peer's
 * context. hostUpdateNames and sendHostUpdate both read that table, so the names listed and the
 * names accepted are the same and come in the table's order. Pointer shapes get their masks from
 * Shape, whose vectors must live until the callback returns.
 */
#include "peers/fake_cloud_host_updates.h"

#include <freerdp/input.h>
#include <freerdp/pointer.h>
#include <freerdp/session.h>

#include <functional>
#include <utility>

namespace fakehost {
namespace {

// A shape's masks: the AND mask one bit a pixel, the XOR mask bpp bits a
// pixel, each row padded to an even number of bytes, as the PDUs carry them.
struct Shape {
    std::vector<BYTE> andMask;
    std::vector<BYTE> xorMask;
    // For a 32x32 shape at 24 bpp, AND rows are (32+7)/8 = 4 bytes, giving 4 x 32 = 128 bytes. XOR
    // rows are 32*24/8 = 96 bytes, giving 96 x 32 = 3072 bytes. A 1-pixel-wide 24-bpp row of 3
    // bytes is padded to 4.
    Shape(UINT32 width, UINT32 height, UINT32 bpp)
    {
        // Rounds an odd byte count up by one: 3 becomes 4, and 4 stays 4.
        const auto even = [](UINT32 bytes) { return bytes + (bytes & 1); };
        andMask.assign(even((width + 7) / 8) * height, 0x00);
        // The AND mask is zeroed and the XOR mask filled with 0x7F, so the shape's bytes are the
        // same on every send.
        xorMask.assign(even((width * bpp + 7) / 8) * height, 0x7F);
    }
};

constexpr UINT32 kShapeSide = 32;
constexpr UINT32 kLargeSide = 96;

// The shape's masks, as a colour and a large pointer message carry them.
template <typename Update>
void attachMasks(Update& update, Shape& shape)
{
    // The update only borrows the vectors' storage. That is why Shape is taken by non-const
    // reference, and why it must outlive the callback that sends the update.
    update.lengthAndMask = static_cast<UINT32>(shape.andMask.size());
    update.lengthXorMask = static_cast<UINT32>(shape.xorMask.size());
    update.andMaskData = shape.andMask.data();
    update.xorMaskData = shape.xorMask.data();
}

// Builds a 32x32 colour pointer in the given cache slot with its hot spot at (4, 2). The returned
// struct still points into shape.
POINTER_COLOR_UPDATE colourShape(UINT32 cacheIndex, Shape& shape)
{
    POINTER_COLOR_UPDATE colour{};
    colour.cacheIndex = cacheIndex;
    colour.xPos = 4;
    colour.yPos = 2;
    colour.width = kShapeSide;
    colour.height = kShapeSide;
    attachMasks(colour, shape);
    return colour;
}

// The Shape lives until PointerColor returns, so the borrowed mask pointers stay valid for the
// whole send.
BOOL sendColour(rdpContext* context, UINT32 cacheIndex)
{
    Shape shape(kShapeSide, kShapeSide, 24);
    const POINTER_COLOR_UPDATE colour = colourShape(cacheIndex, shape);
    return context->update->pointer->PointerColor(context, &colour);
}

BOOL sendSystem(rdpContext* context, UINT32 type)
{
    POINTER_SYSTEM_UPDATE system{};
    system.type = type;
    return context->update->pointer->PointerSystem(context, &system);
}

BOOL sendSessionInfo(rdpContext* context)
{
    // These are writable arrays because the logon struct takes non-const char pointers.
    char user[] = "user";
    char domain[] = "QEVHOST";
    logon_info logon{7, user, domain};
    rdpUpdate* update = context->update;
    // Sends three info PDUs in turn, and && stops at the first one FreeRDP fails to send. The
    // plain notify carries no data, hence nullptr.
    return update->SaveSessionInfo(context, INFO_TYPE_LOGON, &logon) &&
           update->SaveSessionInfo(context, INFO_TYPE_LOGON_LONG, &logon) &&
           update->SaveSessionInfo(context, INFO_TYPE_LOGON_PLAIN_NOTIFY, nullptr);
}

using Sender = std::function<BOOL(rdpContext*)>;

const std::vector<std::pair<std::string, Sender>>& senders()
{
    // Built once on first use, which is thread-safe under C++11 static initialisation. Its order
    // is the order hostUpdateNames reports.
    static const std::vector<std::pair<std::string, Sender>> table = {
        {"play-sound",
         [](rdpContext* c) {
             const PLAY_SOUND_UPDATE sound{200, 880};
             return c->update->PlaySound(c, &sound);
         }},
        {"pointer-system-null", [](rdpContext* c) { return sendSystem(c, SYSPTR_NULL); }},
        {"pointer-system-default", [](rdpContext* c) { return sendSystem(c, SYSPTR_DEFAULT); }},
        {"pointer-position",
         [](rdpContext* c) {
             const POINTER_POSITION_UPDATE position{100, 50};
             return c->update->pointer->PointerPosition(c, &position);
         }},
        {"pointer-color", [](rdpContext* c) { return sendColour(c, 0); }},
        {"pointer-new",
         [](rdpContext* c) {
             Shape shape(kShapeSide, kShapeSide, 32);
             POINTER_NEW_UPDATE shaped{};
             // xorBpp matches the 32 bpp the Shape was sized with, so the XOR mask holds 32 x 4 x
             // 32 = 4096 bytes.
             shaped.xorBpp = 32;
             shaped.colorPtrAttr = colourShape(1, shape);
             return c->update->pointer->PointerNew(c, &shaped);
         }},
        {"pointer-large",
         [](rdpContext* c) {
             // At 96x96 and 32 bpp, the AND mask is 12 x 96 = 1152 bytes and the XOR mask is 384 x
             // 96 = 36864 bytes.
             Shape shape(kLargeSide, kLargeSide, 32);
             POINTER_LARGE_UPDATE large{};
             large.xorBpp = 32;
             large.cacheIndex = 2;
             large.hotSpotX = 10;
             large.hotSpotY = 10;
             large.width = kLargeSide;
             large.height = kLargeSide;
             attachMasks(large, shape);
             return c->update->pointer->PointerLarge(c, &large);
         }},
        // A host shows a cached shape it sent before: slot 3 is filled first.
        {"pointer-cached",
         [](rdpContext* c) {
             const POINTER_CACHED_UPDATE cached{3};
             // && sends the cached-pointer update only if filling slot 3 succeeded.
             return sendColour(c, 3) && c->update->pointer->PointerCached(c, &cached);
         }},
        {"keyboard-indicators",
         [](rdpContext* c) { return c->update->SetKeyboardIndicators(c, KBD_SYNC_CAPS_LOCK | KBD_SYNC_NUM_LOCK); }},
        // Open, in native (Chinese) conversion mode.
        {"ime-status", [](rdpContext* c) { return c->update->SetKeyboardImeStatus(c, 0, 1, 0x1); }},
        {"save-session-info", sendSessionInfo},
    };
    return table;
}

} // namespace

const std::vector<std::string>& hostUpdateNames()
{
    // The names are copied from the table once, on the first call, so the returned reference stays
    // valid for the program's life.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& entry : senders()) {
            out.push_back(entry.first);
        }
        return out;
    }();
    return names;
}

bool sendHostUpdate(rdpContext* context, const std::string& name)
{
    // A linear search over the table. The first entry with the name wins, and an unknown name
    // falls through to false.
    for (const auto& entry : senders()) {
        if (entry.first == name) {
            // Comparing with TRUE turns FreeRDP's BOOL into a plain bool.
            return entry.second(context) == TRUE;
        }
    }
    return false;
}

} // namespace fakehost
