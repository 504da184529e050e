// Bitmap updates drawn by the engine: for every depth the host may send, any
// rectangle, clip and damage, the frame, the dirty rectangles and the result
// are those of FreeRDP's own GDI handler on the same update, byte for byte
// (a 32-bit bitmap's fourth bytes made 0xFF); what the engine does not draw
// itself still reaches the GDI's handler. A paint stays opaque whoever drew.
#include <gtest/gtest.h>

#include <freerdp/codec/color.h>
#include <freerdp/codec/interleaved.h>
#include <freerdp/codec/planar.h>
#include <freerdp/codecs.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/rdp/pixels/BitmapUpdate.h"
#include "engine/rdp/pixels/OpaquePaint.h"
#include "offline_gdi.h"

namespace {

constexpr UINT32 kFrameWidth = 200;
constexpr UINT32 kFrameHeight = 150;

// The engine's or the library's bitmap handler on a software GDI of the
// test's frame size.
class Gdi {
public:
    explicit Gdi(bool engineHandler) : offline_(kFrameWidth, kFrameHeight)
    {
        if (offline_.ok() && engineHandler) {
            rdp::installBitmapUpdate(offline_.context());
        }
    }
    bool ok() const { return offline_.ok(); }
    rdpGdi* gdi() const { return offline_.gdi(); }
    HGDI_DC dc() const { return gdi()->primary->hdc; }
    BOOL draw(const BITMAP_UPDATE& update)
    {
        return offline_.context()->update->BitmapUpdate(offline_.context(), &update);
    }
    BOOL dstBlt(const DSTBLT_ORDER& order)
    {
        return offline_.context()->update->primary->DstBlt(offline_.context(), &order);
    }
    // The frame set to `pixels` (opaque, as the engine's buffers start), no
    // dirty rectangle, and the clipping region given (none: null).
    void reset(const std::vector<BYTE>& pixels, const GDI_RGN* clip)
    {
        std::memcpy(gdi()->primary_buffer, pixels.data(), pixels.size());
        dc()->hwnd->invalid->null = TRUE;
        dc()->hwnd->ninvalid = 0;
        if (clip) {
            dc()->clip->x = clip->x;
            dc()->clip->y = clip->y;
            dc()->clip->w = clip->w;
            dc()->clip->h = clip->h;
            dc()->clip->null = FALSE;
        } else {
            dc()->clip->null = TRUE;
        }
    }
    std::vector<BYTE> frame() const
    {
        return std::vector<BYTE>(gdi()->primary_buffer, gdi()->primary_buffer + size_t{gdi()->stride} * kFrameHeight);
    }
    // The dirty rectangles as text, to compare and to show.
    std::string dirty() const
    {
        const HGDI_WND hwnd = dc()->hwnd;
        std::string text = hwnd->invalid->null ? "none" : "";
        if (!hwnd->invalid->null) {
            text = std::to_string(hwnd->invalid->x) + "," + std::to_string(hwnd->invalid->y) + " " +
                   std::to_string(hwnd->invalid->w) + "x" + std::to_string(hwnd->invalid->h);
        }
        for (INT32 i = 0; i < hwnd->ninvalid; ++i) {
            const GDI_RGN& r = hwnd->cinvalid[i];
            text += " [" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
                    std::to_string(r.h) + "]";
        }
        return text;
    }

private:
    OfflineGdi offline_;
};

enum class Coding { Raw, Interleaved, Planar, PlanarWithAlpha };

// Pixels of a desktop: runs of one colour among random ones, so that the
// encoders' runs and literals both occur and every channel varies.
std::vector<BYTE> desktopPixels(UINT32 width, UINT32 height, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<BYTE> pixels(size_t{width} * height * 4);
    uint32_t colour = random();
    for (size_t i = 0; i < pixels.size(); i += 4) {
        if (random() % 3 == 0) {
            colour = random();
        }
        std::memcpy(&pixels[i], &colour, 4);
    }
    return pixels;
}

// The frame a comparison starts from, opaque as the engine's buffers start.
std::vector<BYTE> openingFrame(uint32_t seed)
{
    std::vector<BYTE> start = desktopPixels(kFrameWidth, kFrameHeight, seed + 1000);
    for (size_t i = 3; i < start.size(); i += 4) {
        start[i] = 0xFF;
    }
    return start;
}

// One rectangle's data as a host sends it.
struct Encoded {
    std::vector<BYTE> bytes;
    BOOL compressed = FALSE;
};

Encoded encode(Coding coding, UINT32 bpp, UINT32 width, UINT32 height, uint32_t seed)
{
    Encoded out;
    const std::vector<BYTE> pixels = desktopPixels(width, height, seed);
    switch (coding) {
    case Coding::Raw: {
        const UINT32 bytesPerPixel = (bpp + 7) / 8;
        out.bytes.assign(pixels.begin(), pixels.begin() + size_t{width} * height * bytesPerPixel);
        return out;
    }
    case Coding::Interleaved: {
        BITMAP_INTERLEAVED_CONTEXT* encoder = bitmap_interleaved_context_new(TRUE);
        std::vector<BYTE> buffer(64 * 64 * 4 * 2);
        UINT32 size = static_cast<UINT32>(buffer.size());
        const BOOL done = interleaved_compress(encoder, buffer.data(), &size, width, height, pixels.data(),
                                               PIXEL_FORMAT_BGRX32, width * 4, 0, 0, nullptr, bpp);
        bitmap_interleaved_context_free(encoder);
        EXPECT_TRUE(done);
        out.bytes.assign(buffer.begin(), buffer.begin() + size);
        out.compressed = TRUE;
        return out;
    }
    case Coding::Planar:
    case Coding::PlanarWithAlpha: {
        // With alpha, raw planes: the encoder's run-length alpha plane
        // refuses narrow bitmaps.
        const DWORD flags = coding == Coding::Planar ? PLANAR_FORMAT_HEADER_RLE | PLANAR_FORMAT_HEADER_NA : 0;
        BITMAP_PLANAR_CONTEXT* encoder = freerdp_bitmap_planar_context_new(flags, 64, 64);
        UINT32 size = 0;
        BYTE* bytes = freerdp_bitmap_compress_planar(encoder, pixels.data(), PIXEL_FORMAT_BGRA32, width, height,
                                                     width * 4, nullptr, &size);
        freerdp_bitmap_planar_context_free(encoder);
        EXPECT_NE(bytes, nullptr);
        if (bytes) {
            out.bytes.assign(bytes, bytes + size);
            std::free(bytes);
        }
        out.compressed = TRUE;
        return out;
    }
    }
    return out;
}

struct Rectangle {
    Coding coding;
    UINT32 bpp;
    UINT32 width, height;            // the bitmap
    UINT32 left, top, right, bottom; // where the host puts it (inclusive)
    size_t cut = 0;                  // bytes cut off the end (damage)
};

struct Case {
    const char* name;
    std::vector<Rectangle> rectangles;
    bool clipped = false;
    GDI_RGN clip{};
};

class BitmapUpdateDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine_.ok());
        ASSERT_TRUE(library_.ok());
    }

    // Draws the case on both GDIs and compares everything they leave.
    void expectSameAsLibrary(const Case& c, uint32_t seed)
    {
        SCOPED_TRACE(c.name);
        std::vector<Encoded> data;
        std::vector<BITMAP_DATA> rectangles;
        bool thirtyTwo = false;
        for (const Rectangle& r : c.rectangles) {
            data.push_back(encode(r.coding, r.bpp, r.width, r.height, seed++));
            Encoded& e = data.back();
            e.bytes.resize(e.bytes.size() > r.cut ? e.bytes.size() - r.cut : 0);
            thirtyTwo = thirtyTwo || r.bpp == 32;
        }
        for (size_t i = 0; i < c.rectangles.size(); ++i) {
            const Rectangle& r = c.rectangles[i];
            BITMAP_DATA b{};
            b.destLeft = r.left;
            b.destTop = r.top;
            b.destRight = r.right;
            b.destBottom = r.bottom;
            b.width = r.width;
            b.height = r.height;
            b.bitsPerPixel = r.bpp;
            b.bitmapLength = static_cast<UINT32>(data[i].bytes.size());
            b.bitmapDataStream = data[i].bytes.data();
            b.compressed = data[i].compressed;
            rectangles.push_back(b);
        }
        expectSameAsLibrary(rectangles, thirtyTwo, c.clipped ? &c.clip : nullptr, seed);
    }

    // Draws the rectangles on both GDIs from the same frame and compares
    // everything they leave.
    void expectSameAsLibrary(std::vector<BITMAP_DATA>& rectangles, bool thirtyTwo, const GDI_RGN* clip, uint32_t seed)
    {
        BITMAP_UPDATE update{};
        update.count = update.number = static_cast<UINT32>(rectangles.size());
        update.rectangles = rectangles.data();

        const std::vector<BYTE> start = openingFrame(seed);
        engine_.reset(start, clip);
        library_.reset(start, clip);
        const BOOL engineResult = engine_.draw(update);
        const BOOL libraryResult = library_.draw(update);
        EXPECT_EQ(engineResult, libraryResult);
        std::vector<BYTE> expected = library_.frame();
        if (thirtyTwo) {
            for (size_t i = 3; i < expected.size(); i += 4) {
                expected[i] = 0xFF;
            }
        }
        const std::vector<BYTE> actual = engine_.frame();
        EXPECT_TRUE(actual == expected) << "frames differ";
        EXPECT_EQ(engine_.dirty(), library_.dirty());
        if (thirtyTwo) {
            for (size_t i = 3; i < actual.size(); i += 4) {
                ASSERT_EQ(actual[i], 0xFF) << "pixel " << i / 4;
            }
        }
        ++compared_;
    }

    Gdi engine_{true};
    Gdi library_{false};
    int compared_ = 0;
};

TEST_F(BitmapUpdateDrawing, EveryDepthAndCodingAsTheLibraryDrawsIt)
{
    struct Form {
        Coding coding;
        UINT32 bpp;
        const char* name;
    };
    const std::vector<Form> forms = {
        {Coding::Interleaved, 16, "interleaved 16"},
        {Coding::Interleaved, 15, "interleaved 15"},
        {Coding::Interleaved, 24, "interleaved 24"},
        {Coding::Planar, 32, "planar"},
        {Coding::PlanarWithAlpha, 32, "planar with alpha"},
        {Coding::Raw, 16, "raw 16"},
        {Coding::Raw, 15, "raw 15"},
        {Coding::Raw, 24, "raw 24"},
        {Coding::Raw, 32, "raw 32"},
        {Coding::Raw, 8, "raw 8 (the library's)"},
    };
    // Bitmap sizes the encoders take (interleaved: widths of 4s up to 64).
    struct Spot {
        const char* name;
        UINT32 width, height, left, top, right, bottom;
    };
    const std::vector<Spot> spots = {
        {"a whole tile at the origin", 64, 64, 0, 0, 63, 63},
        {"one row", 64, 1, 10, 20, 73, 20},
        {"one column shown of a narrow bitmap", 4, 30, 7, 3, 7, 32},
        {"odd width shown of a padded bitmap", 40, 9, 33, 41, 69, 49},
        {"past the right edge", 64, 16, kFrameWidth - 20, 5, kFrameWidth + 43, 20},
        {"past the bottom edge", 32, 64, 3, kFrameHeight - 1, 34, kFrameHeight + 62},
        {"the bottom right pixel", 4, 4, kFrameWidth - 1, kFrameHeight - 1, kFrameWidth + 2, kFrameHeight + 2},
        {"outside the frame", 16, 16, kFrameWidth, 0, kFrameWidth + 15, 15},
        {"right edge left of the left", 16, 16, 50, 50, 48, 65},
        {"wider than the bitmap (fails)", 16, 16, 0, 0, 20, 15},
        {"higher than the bitmap (fails)", 16, 16, 0, 0, 15, 16},
    };
    uint32_t seed = 1;
    for (const Form& f : forms) {
        for (const Spot& s : spots) {
            const std::string name = std::string(f.name) + ", " + s.name;
            expectSameAsLibrary(
                {name.c_str(), {{f.coding, f.bpp, s.width, s.height, s.left, s.top, s.right, s.bottom}}}, seed);
            seed += 10;
        }
    }
    EXPECT_EQ(compared_, static_cast<int>(forms.size() * spots.size()));
}

TEST_F(BitmapUpdateDrawing, ClippingRegionCutsAsInTheLibrary)
{
    const std::vector<GDI_RGN> clips = {
        {0, 20, 30, 40, 50, FALSE},                  // inside the bitmap's spot
        {0, 0, 0, kFrameWidth, kFrameHeight, FALSE}, // the whole frame
        {0, 150, 100, 200, 100, FALSE},              // past the frame's edges
        {0, 100, 100, 10, 10, FALSE},                // away from the spot
        {0, 25, 25, 0, 0, FALSE},                    // empty
    };
    uint32_t seed = 500;
    for (const GDI_RGN& clip : clips) {
        for (const Rectangle& r : {Rectangle{Coding::Interleaved, 16, 64, 64, 10, 10, 73, 73},
                                   Rectangle{Coding::Raw, 24, 64, 64, 140, 90, 203, 153},
                                   Rectangle{Coding::Planar, 32, 48, 48, 0, 0, 47, 47}}) {
            const std::string name = "clip " + std::to_string(clip.x) + "," + std::to_string(clip.y) + " " +
                                     std::to_string(clip.w) + "x" + std::to_string(clip.h);
            expectSameAsLibrary({name.c_str(), {r}, true, clip}, seed++);
        }
    }
}

TEST_F(BitmapUpdateDrawing, SeveralRectanglesAndDamageAsInTheLibrary)
{
    const std::vector<Case> cases = {
        {"three depths in one update",
         {{Coding::Interleaved, 16, 64, 64, 0, 0, 63, 63},
          {Coding::Raw, 24, 32, 32, 100, 100, 131, 131},
          {Coding::Raw, 8, 16, 16, 150, 10, 165, 25}}},
        {"a failing rectangle stops the update",
         {{Coding::Interleaved, 16, 16, 16, 0, 0, 15, 15},
          {Coding::Interleaved, 16, 16, 16, 20, 0, 40, 15},
          {Coding::Interleaved, 16, 16, 16, 60, 0, 75, 15}}},
        {"truncated interleaved data", {{Coding::Interleaved, 16, 64, 64, 0, 0, 63, 63, 10}}},
        {"truncated planar data", {{Coding::Planar, 32, 64, 64, 0, 0, 63, 63, 10}}},
        {"raw data one byte short", {{Coding::Raw, 16, 8, 8, 0, 0, 7, 7, 1}}},
        {"no data at all", {{Coding::Raw, 32, 8, 8, 0, 0, 7, 7, 8 * 8 * 4}}},
        {"an empty bitmap", {{Coding::Raw, 16, 0, 0, 0, 0, 0, 0}}},
        {"an unknown depth", {{Coding::Raw, 12, 8, 8, 0, 0, 7, 7}}},
    };
    uint32_t seed = 900;
    for (const Case& c : cases) {
        expectSameAsLibrary(c, seed);
        seed += 10;
    }
}

// 16 bytes of interleaved coding that cover a bitmap of `pixels` (14 to
// 65548): a run of the background colour for all but 13 pixels, then 13
// runs of one. Data that leaves pixels undecoded would leave each decoder's
// buffer showing whatever its memory held before, which no two decoders
// share.
std::vector<BYTE> backgroundRunsCovering(UINT32 pixels)
{
    const UINT32 longRun = pixels - 13;
    std::vector<BYTE> data = {0xF0, static_cast<BYTE>(longRun & 0xFF), static_cast<BYTE>(longRun >> 8)};
    data.resize(16, 0x01);
    return data;
}

// A bitmap's claimed size against 16 bytes of data, at every depth and
// coding the engine draws, and at 8 bits a pixel, which the library's
// handler draws: within the frame's bound (each side of the frame rounded
// up to 64: 256 x 192 here) drawn or refused as the library does; past it
// refused before anything is decoded, with the frame untouched.
TEST_F(BitmapUpdateDrawing, ClaimedSizeAgainstShortData)
{
    struct Form {
        UINT32 bpp;
        BOOL compressed;
    };
    const std::vector<Form> forms = {{15, TRUE},  {16, TRUE},  {24, TRUE},  {32, TRUE},  {8, TRUE},
                                     {15, FALSE}, {16, FALSE}, {24, FALSE}, {32, FALSE}, {8, FALSE}};
    struct Claim {
        const char* name;
        UINT32 width, height;
        bool pastTheBound;
    };
    const std::vector<Claim> claims = {
        {"a tile", 64, 64, false},
        {"as wide as the bound", 256, kFrameHeight, false},
        {"as high as the bound", kFrameWidth, 192, false},
        {"wider than the planar decoder, within the bound", kFrameWidth + 4, kFrameHeight, false},
        {"higher than the planar decoder, within the bound", kFrameWidth, kFrameHeight + 4, false},
        {"a column wider than the bound", 257, kFrameHeight, true},
        {"a row higher than the bound", kFrameWidth, 193, true},
        {"65535 x 1024", 65535, 1024, true},
        {"1024 x 65535", 1024, 65535, true},
        {"65535 x 16383", 65535, 16383, true},
        {"65535 x 65535", 65535, 65535, true},
    };
    uint32_t seed = 2000;
    for (const Claim& claim : claims) {
        for (const Form& form : forms) {
            const std::string name = std::string(claim.name) + ", " + std::to_string(form.bpp) + " bpp" +
                                     (form.compressed ? " compressed" : " raw");
            SCOPED_TRACE(name);
            // Raw and planar, 16 zero bytes are too few for any claim here;
            // interleaved, past the bound they are runs that would decode.
            const bool interleaved = form.compressed && form.bpp != 32;
            std::vector<BYTE> data(16, 0);
            if (interleaved && !claim.pastTheBound) {
                data = backgroundRunsCovering(claim.width * claim.height);
            }
            BITMAP_DATA b{};
            b.width = claim.width;
            b.height = claim.height;
            b.destRight = claim.width - 1;
            b.destBottom = claim.height - 1;
            b.bitsPerPixel = form.bpp;
            b.compressed = form.compressed;
            b.bitmapLength = static_cast<UINT32>(data.size());
            b.bitmapDataStream = data.data();
            std::vector<BITMAP_DATA> rectangles = {b};
            if (!claim.pastTheBound) {
                expectSameAsLibrary(rectangles, form.bpp == 32, nullptr, seed++);
                if (interleaved) {
                    EXPECT_NE(library_.dirty(), "none") << "the runs decode and are drawn";
                }
                continue;
            }
            // The library's handler would size hundreds of MiB from these.
            const std::vector<BYTE> start = desktopPixels(kFrameWidth, kFrameHeight, seed++);
            engine_.reset(start, nullptr);
            BITMAP_UPDATE update{};
            update.count = update.number = 1;
            update.rectangles = rectangles.data();
            EXPECT_FALSE(engine_.draw(update));
            EXPECT_TRUE(engine_.frame() == start) << "the frame was touched";
            EXPECT_EQ(engine_.dirty(), "none");
        }
    }
}

// A claim past the bound stops the update where it stands, as a rectangle
// that fails to decode does: the rectangles before it are drawn.
TEST_F(BitmapUpdateDrawing, ClaimPastTheBoundStopsTheUpdateAfterWhatCameBefore)
{
    const Encoded tile = encode(Coding::Interleaved, 16, 16, 16, 3000);
    BITMAP_DATA first{};
    first.destLeft = 10;
    first.destTop = 10;
    first.destRight = 25;
    first.destBottom = 25;
    first.width = first.height = 16;
    first.bitsPerPixel = 16;
    first.compressed = TRUE;
    first.bitmapLength = static_cast<UINT32>(tile.bytes.size());
    first.bitmapDataStream = const_cast<BYTE*>(tile.bytes.data());
    BITMAP_DATA huge = first;
    huge.width = 65535;
    huge.height = 1024;
    BITMAP_DATA last = first;
    last.destLeft = 100;
    last.destRight = 115;

    std::vector<BITMAP_DATA> drawnPart = {first};
    expectSameAsLibrary(drawnPart, false, nullptr, 3001);
    const std::vector<BYTE> afterFirst = engine_.frame();
    const std::string dirtyAfterFirst = engine_.dirty();

    std::vector<BITMAP_DATA> all = {first, huge, last};
    BITMAP_UPDATE update{};
    update.count = update.number = static_cast<UINT32>(all.size());
    update.rectangles = all.data();
    engine_.reset(openingFrame(3001), nullptr);
    EXPECT_FALSE(engine_.draw(update));
    EXPECT_TRUE(engine_.frame() == afterFirst) << "only the first rectangle is drawn";
    EXPECT_EQ(engine_.dirty(), dirtyAfterFirst);
}

} // namespace

// The paint's dirty rectangle is made opaque at its end unless only the
// engine's own drawing, which is opaque, marked it.
TEST(OpaquePaint, RasterOperationsAreMadeOpaqueTheEnginesDrawingIsLeftAlone)
{
    Gdi gdi(true);
    ASSERT_TRUE(gdi.ok());
    const Encoded tile = encode(Coding::Interleaved, 16, 16, 16, 77);
    BITMAP_DATA bitmap{};
    bitmap.destLeft = 10;
    bitmap.destTop = 10;
    bitmap.destRight = 25;
    bitmap.destBottom = 25;
    bitmap.width = bitmap.height = 16;
    bitmap.bitsPerPixel = 16;
    bitmap.bitmapLength = static_cast<UINT32>(tile.bytes.size());
    bitmap.bitmapDataStream = const_cast<BYTE*>(tile.bytes.data());
    bitmap.compressed = TRUE;
    BITMAP_UPDATE update{};
    update.count = update.number = 1;
    update.rectangles = &bitmap;
    const auto alpha = [&](UINT32 x, UINT32 y) -> BYTE& {
        return gdi.gdi()->primary_buffer[size_t{y} * gdi.gdi()->stride + x * 4 + 3];
    };
    struct Case {
        const char* name;
        bool bitmap;
        int rop; // a raster operation over 40,40 8x8; -1: none
        bool madeOpaque;
    };
    const std::vector<Case> cases = {
        {"bitmap only", true, -1, false},
        {"an inverted rectangle", false, GDI_DSTINVERT >> 16, true},
        {"bitmap and an inverted rectangle", true, GDI_DSTINVERT >> 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> opaque(size_t{gdi.gdi()->stride} * kFrameHeight, 0xFF);
        gdi.reset(opaque, nullptr);
        rdp::beginOpaquePaint(gdi.dc()->hwnd);
        if (c.bitmap) {
            ASSERT_TRUE(gdi.draw(update));
            alpha(12, 12) = 0x12; // what the engine drew is not made opaque again
        }
        if (c.rop >= 0) {
            DSTBLT_ORDER order{};
            order.nLeftRect = 40;
            order.nTopRect = 40;
            order.nWidth = 8;
            order.nHeight = 8;
            order.bRop = static_cast<UINT32>(c.rop);
            ASSERT_TRUE(gdi.dstBlt(order));
            if (c.madeOpaque) {
                ASSERT_NE(alpha(44, 44), 0xFF) << "the library's inversion flips the fourth byte too";
            }
        }
        rdp::finishOpaquePaint(gdi.gdi());
        if (c.bitmap) {
            EXPECT_EQ(alpha(12, 12), c.madeOpaque ? 0xFF : 0x12);
        }
        int notOpaque = 0;
        for (UINT32 y = 40; y < 48; ++y) {
            for (UINT32 x = 40; x < 48; ++x) {
                notOpaque += alpha(x, y) != 0xFF;
            }
        }
        EXPECT_EQ(notOpaque, 0);
    }
}
