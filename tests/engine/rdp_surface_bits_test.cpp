// NSCodec surface commands drawn at their place on the surface, whatever
// the place; other codecs still drawn by the library's GDI.
#include <gtest/gtest.h>

#include <freerdp/codec/color.h>
#include <freerdp/codec/nsc.h>
#include <freerdp/codecs.h>
#include <freerdp/constants.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <winpr/stream.h>

#include <cstring>
#include <vector>

#include "engine/rdp/pixels/NscOpacity.h"
#include "engine/rdp/pixels/SurfaceBits.h"

namespace {

constexpr UINT32 kSurfaceWidth = 640;
constexpr UINT32 kSurfaceHeight = 480;
constexpr UINT32 kPainted = 0xFF2080C0; // BGRX as the shadow server captures

// A client context with a software GDI of kSurfaceWidth x kSurfaceHeight,
// no connection; the engine's handler installed as post-connect does.
class SurfaceBitsDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        instance_ = freerdp_new();
        ASSERT_NE(instance_, nullptr);
        ASSERT_TRUE(freerdp_context_new(instance_));
        rdpSettings* settings = instance_->context->settings;
        freerdp_settings_set_uint32(settings, FreeRDP_DesktopWidth, kSurfaceWidth);
        freerdp_settings_set_uint32(settings, FreeRDP_DesktopHeight, kSurfaceHeight);
        freerdp_settings_set_uint32(settings, FreeRDP_ColorDepth, 16);
        // What connecting makes before post-connect.
        instance_->context->codecs = codecs_new(instance_->context);
        ASSERT_NE(instance_->context->codecs, nullptr);
        ASSERT_TRUE(freerdp_client_codecs_prepare(instance_->context->codecs, FREERDP_CODEC_ALL, kSurfaceWidth,
                                                  kSurfaceHeight));
        ASSERT_TRUE(gdi_init(instance_, PIXEL_FORMAT_BGRX32));
        rdp::installSurfaceBits(instance_->context);
        gdi_ = instance_->context->gdi;
        std::memset(gdi_->primary_buffer, 0, static_cast<size_t>(gdi_->stride) * kSurfaceHeight);
    }
    void TearDown() override
    {
        if (instance_ && instance_->context && instance_->context->gdi) {
            gdi_free(instance_);
        }
        if (instance_ && instance_->context) {
            codecs_free(instance_->context->codecs);
            instance_->context->codecs = nullptr;
        }
        if (instance_ && instance_->context) {
            freerdp_context_free(instance_);
        }
        if (instance_) {
            freerdp_free(instance_);
        }
    }

    // An NSCodec message of a w x h block of kPainted, made by the encoder
    // the shadow server uses, with its default loss and subsampling.
    std::vector<BYTE> nscBlock(UINT32 w, UINT32 h)
    {
        std::vector<UINT32> pixels(static_cast<size_t>(w) * h, kPainted);
        NSC_CONTEXT* encoder = nsc_context_new();
        nsc_context_set_parameters(encoder, NSC_COLOR_FORMAT, PIXEL_FORMAT_BGRX32);
        wStream* s = Stream_New(nullptr, 1024);
        EXPECT_TRUE(nsc_compose_message(encoder, s, reinterpret_cast<const BYTE*>(pixels.data()), w, h, w * 4));
        std::vector<BYTE> bytes(Stream_Buffer(s), Stream_Buffer(s) + Stream_GetPosition(s));
        Stream_Free(s, TRUE);
        nsc_context_free(encoder);
        return bytes;
    }

    SURFACE_BITS_COMMAND command(UINT16 codec, UINT32 x, UINT32 y, UINT32 w, UINT32 h, std::vector<BYTE>& data)
    {
        SURFACE_BITS_COMMAND cmd{};
        cmd.cmdType = CMDTYPE_SET_SURFACE_BITS;
        cmd.destLeft = x;
        cmd.destTop = y;
        cmd.destRight = x + w;
        cmd.destBottom = y + h;
        cmd.bmp.bpp = 32;
        cmd.bmp.codecID = codec;
        cmd.bmp.width = static_cast<UINT16>(w);
        cmd.bmp.height = static_cast<UINT16>(h);
        cmd.bmp.bitmapData = data.data();
        cmd.bmp.bitmapDataLength = static_cast<UINT32>(data.size());
        return cmd;
    }

    BOOL draw(const SURFACE_BITS_COMMAND& cmd)
    {
        return instance_->context->update->SurfaceBits(instance_->context, &cmd);
    }

    UINT32 pixel(UINT32 x, UINT32 y) const
    {
        UINT32 value;
        std::memcpy(&value, gdi_->primary_buffer + static_cast<size_t>(y) * gdi_->stride + x * 4, 4);
        return value;
    }

    // How many pixels inside {x, y, w, h} are not the painted colour, and
    // how many outside it are not black (the colour within NSCodec's loss).
    void countWrong(UINT32 x, UINT32 y, UINT32 w, UINT32 h, int* inside, int* outside) const
    {
        *inside = *outside = 0;
        for (UINT32 py = 0; py < kSurfaceHeight; ++py) {
            for (UINT32 px = 0; px < kSurfaceWidth; ++px) {
                const UINT32 v = pixel(px, py) & 0xFFFFFF;
                const bool in = px >= x && px < x + w && py >= y && py < y + h;
                if (in && !near(v, kPainted & 0xFFFFFF)) {
                    ++*inside;
                }
                if (!in && v != 0) {
                    ++*outside;
                }
            }
        }
    }

    static bool near(UINT32 a, UINT32 b)
    {
        for (int shift = 0; shift <= 16; shift += 8) {
            const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
            if (d > 8 || d < -8) {
                return false;
            }
        }
        return true;
    }

    freerdp* instance_ = nullptr;
    rdpGdi* gdi_ = nullptr;
};

struct Placement {
    const char* name;
    UINT32 x, y, w, h;
};

void PrintTo(const Placement& p, std::ostream* os)
{
    *os << p.name;
}

class NscPlacements : public SurfaceBitsDrawing, public ::testing::WithParamInterface<Placement> {};

TEST_P(NscPlacements, DrawsTheWholeRectangleAndNothingElse)
{
    const Placement& p = GetParam();
    std::vector<BYTE> data = nscBlock(p.w, p.h);
    ASSERT_TRUE(draw(command(RDP_CODEC_ID_NSCODEC, p.x, p.y, p.w, p.h, data)));
    int inside = 0, outside = 0;
    countWrong(p.x, p.y, p.w, p.h, &inside, &outside);
    EXPECT_EQ(inside, 0) << "pixels of the rectangle left undrawn";
    EXPECT_EQ(outside, 0) << "pixels drawn outside the rectangle";
    const GDI_RGN* invalid = gdi_->primary->hdc->hwnd->invalid;
    EXPECT_FALSE(invalid->null);
    EXPECT_EQ(invalid->x, static_cast<INT32>(p.x));
    EXPECT_EQ(invalid->y, static_cast<INT32>(p.y));
    EXPECT_EQ(invalid->w, static_cast<INT32>(p.w));
    EXPECT_EQ(invalid->h, static_cast<INT32>(p.h));
}

INSTANTIATE_TEST_SUITE_P(Cases, NscPlacements,
                         ::testing::Values(
                             // The library's own handler draws this one right.
                             Placement{"WholeSurface", 0, 0, kSurfaceWidth, kSurfaceHeight},
                             // Left of its own width: the library's handler draws only
                             // width - left columns of it.
                             Placement{"InsideItsOwnWidth", 40, 30, 120, 90},
                             // Further right than it is wide (the moving square of a shadow
                             // server's screen): the library's handler fails and the connection
                             // drops.
                             Placement{"RightOfItsOwnWidth", 408, 192, 120, 48},
                             Placement{"BelowItsOwnHeight", 8, 400, 200, 64},
                             // Odd sizes: the planes are padded to 8 columns and 2 rows.
                             Placement{"OddSizeAtTheCorner", kSurfaceWidth - 37, kSurfaceHeight - 21, 37, 21}),
                         [](const ::testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

TEST_F(SurfaceBitsDrawing, BitmapWiderThanItsRectangleIsCutToTheRectangle)
{
    std::vector<BYTE> data = nscBlock(128, 64);
    SURFACE_BITS_COMMAND cmd = command(RDP_CODEC_ID_NSCODEC, 300, 200, 128, 64, data);
    cmd.destRight = 300 + 100;
    cmd.destBottom = 200 + 50;
    ASSERT_TRUE(draw(cmd));
    int inside = 0, outside = 0;
    countWrong(300, 200, 100, 50, &inside, &outside);
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(outside, 0);
}

TEST_F(SurfaceBitsDrawing, BadNscBitmapOrRectangleFailsAsTheLibraryDoes)
{
    std::vector<BYTE> data = nscBlock(64, 64);
    std::vector<BYTE> cut(data.begin(), data.begin() + 20); // header only
    EXPECT_FALSE(draw(command(RDP_CODEC_ID_NSCODEC, 16, 16, 64, 64, cut)));
    SURFACE_BITS_COMMAND off = command(RDP_CODEC_ID_NSCODEC, kSurfaceWidth - 32, 0, 64, 64, data);
    EXPECT_FALSE(draw(off)) << "a rectangle past the surface's right edge";
    int inside = 0, outside = 0;
    countWrong(0, 0, 0, 0, &inside, &outside);
    EXPECT_EQ(outside, 0) << "nothing drawn";
}

// The claimed bitmap size against the surface: decoding walks every row of
// the claim, so one past the surface rounded up to 64 (640 x 512) is refused
// before it is read. The message sends no planes: all of them 0xFF.
TEST_F(SurfaceBitsDrawing, ClaimedSizePastTheSurfaceIsRefusedUnread)
{
    std::vector<BYTE> allWhite(20, 0);
    allWhite[16] = 1; // colour loss level
    struct Claim {
        const char* name;
        UINT16 width, height;
        bool drawn;
    };
    const std::vector<Claim> claims = {
        {"the surface", kSurfaceWidth, kSurfaceHeight, true},
        {"as high as the bound", kSurfaceWidth, 512, true},
        {"a column wider than the bound", kSurfaceWidth + 1, kSurfaceHeight, false},
        {"a row higher than the bound", kSurfaceWidth, 513, false},
        {"the largest", 65535, 65535, false},
    };
    for (const Claim& c : claims) {
        SCOPED_TRACE(c.name);
        std::memset(gdi_->primary_buffer, 0, static_cast<size_t>(gdi_->stride) * kSurfaceHeight);
        gdi_->primary->hdc->hwnd->invalid->null = TRUE;
        SURFACE_BITS_COMMAND cmd = command(RDP_CODEC_ID_NSCODEC, 0, 0, kSurfaceWidth, kSurfaceHeight, allWhite);
        cmd.bmp.width = c.width;
        cmd.bmp.height = c.height;
        EXPECT_EQ(draw(cmd), c.drawn ? TRUE : FALSE);
        EXPECT_EQ(pixel(7, 5) != 0, c.drawn);
        EXPECT_EQ(gdi_->primary->hdc->hwnd->invalid->null, c.drawn ? FALSE : TRUE);
    }
}

TEST_F(SurfaceBitsDrawing, UncompressedBitmapStillDrawnByTheLibrary)
{
    constexpr UINT32 w = 32, h = 16;
    std::vector<BYTE> data(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < data.size(); i += 4) {
        std::memcpy(&data[i], &kPainted, 4);
    }
    ASSERT_TRUE(draw(command(RDP_CODEC_ID_NONE, 5, 7, w, h, data)));
    int inside = 0, outside = 0;
    countWrong(5, 7, w, h, &inside, &outside);
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(outside, 0);
}


// An NSCodec message with its alpha plane replaced by `alpha` (empty: none).
std::vector<BYTE> withAlphaPlane(const std::vector<BYTE>& message, const std::vector<BYTE>& alpha)
{
    const auto count = [&](int i) {
        return static_cast<size_t>(message[4 * i]) | static_cast<size_t>(message[4 * i + 1]) << 8 |
               static_cast<size_t>(message[4 * i + 2]) << 16 | static_cast<size_t>(message[4 * i + 3]) << 24;
    };
    const size_t colour = count(0) + count(1) + count(2);
    std::vector<BYTE> out(message.begin(), message.begin() + 20 + colour);
    const uint32_t n = static_cast<uint32_t>(alpha.size());
    for (int b = 0; b < 4; ++b) {
        out[12 + b] = static_cast<BYTE>(n >> (8 * b));
    }
    out.insert(out.end(), alpha.begin(), alpha.end());
    return out;
}

// A run-length plane of `size` bytes: one run of `value`, then a raw tail.
std::vector<BYTE> runPlane(uint32_t size, BYTE value, std::vector<BYTE> tail)
{
    const uint32_t run = size - 4;
    std::vector<BYTE> plane = {value,
                               value,
                               0xFF,
                               static_cast<BYTE>(run),
                               static_cast<BYTE>(run >> 8),
                               static_cast<BYTE>(run >> 16),
                               static_cast<BYTE>(run >> 24)};
    plane.insert(plane.end(), tail.begin(), tail.end());
    return plane;
}

TEST_F(SurfaceBitsDrawing, AnyAlphaPlaneIsDrawnOpaque)
{
    constexpr UINT32 w = 24, h = 10, n = w * h;
    const std::vector<BYTE> base = nscBlock(w, h);
    std::vector<BYTE> rawFaint(n, 0xFF);
    rawFaint[n / 2] = 0x80;
    struct Case {
        const char* name;
        std::vector<BYTE> message;
        bool opaquePlane;
    };
    const std::vector<Case> cases = {
        {"as the encoder sends it", base, true},
        {"no alpha plane", withAlphaPlane(base, {}), true},
        {"a raw opaque plane", withAlphaPlane(base, std::vector<BYTE>(n, 0xFF)), true},
        {"a raw plane with one faint pixel", withAlphaPlane(base, rawFaint), false},
        {"one opaque run", withAlphaPlane(base, runPlane(n, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF})), true},
        {"one faint run", withAlphaPlane(base, runPlane(n, 0x40, {0xFF, 0xFF, 0xFF, 0xFF})), false},
        {"a transparent tail", withAlphaPlane(base, runPlane(n, 0xFF, {0xFF, 0xFF, 0x00, 0xFF})), false},
        {"single literals",
         withAlphaPlane(base,
                        [] {
                            std::vector<BYTE> p = runPlane(n - 2, 0xFF, {0xFF, 0xFF, 0xFF, 0xFF});
                            p.insert(p.begin(), {0x10, 0x20});
                            return p;
                        }()),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(gdi_->primary_buffer, 0, static_cast<size_t>(gdi_->stride) * kSurfaceHeight);
        std::vector<BYTE> data = c.message;
        EXPECT_EQ(rdp::nscAlphaIsOpaque(data.data(), data.size(), w, h), c.opaquePlane);
        ASSERT_TRUE(draw(command(RDP_CODEC_ID_NSCODEC, 30, 40, w, h, data)));
        int notOpaque = 0;
        for (UINT32 y = 40; y < 40 + h; ++y) {
            for (UINT32 x = 30; x < 30 + w; ++x) {
                notOpaque += (pixel(x, y) >> 24) != 0xFF;
            }
        }
        EXPECT_EQ(notOpaque, 0);
        EXPECT_EQ(pixel(29, 40) >> 24, 0u) << "nothing outside the rectangle";
    }
    // Damage is never taken for an opaque plane.
    EXPECT_FALSE(rdp::nscAlphaIsOpaque(base.data(), 19, w, h));
    EXPECT_FALSE(rdp::nscAlphaIsOpaque(base.data(), base.size() - 1, w, h));
}

} // namespace
