// NSCodec bitmaps decoded row by row into the frame draw exactly what
// FreeRDP's own decoder draws, and bad messages are refused.
#include <gtest/gtest.h>

#include <freerdp/codec/color.h>
#include <freerdp/codec/nsc.h>
#include <freerdp/constants.h>
#include <winpr/stream.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/rdp/NscDecoding.h"

namespace {

constexpr uint8_t kUntouched = 0x5A;

// A picture with every kind of change: gradients both ways, noise, flat
// blocks (long runs) and a varying alpha.
std::vector<uint8_t> picture(uint32_t w, uint32_t h, bool flat)
{
    std::vector<uint8_t> p(size_t{w} * h * 4);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            noise = noise * 1103515245 + 12345;
            uint8_t* px = &p[(size_t{y} * w + x) * 4];
            const bool block = flat || (x / 16 + y / 16) % 3 == 0;
            px[0] = block ? 0xC0 : static_cast<uint8_t>(x * 7 + (noise >> 28));
            px[1] = block ? 0x80 : static_cast<uint8_t>(y * 5);
            px[2] = block ? 0x20 : static_cast<uint8_t>((x ^ y) + (noise >> 24));
            px[3] = block ? 0xFF : static_cast<uint8_t>(x + y);
        }
    }
    return p;
}

std::vector<uint8_t> encode(const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h, uint32_t colourLoss,
                            bool subsample)
{
    NSC_CONTEXT* encoder = nsc_context_new();
    nsc_context_set_parameters(encoder, NSC_COLOR_FORMAT, PIXEL_FORMAT_BGRA32);
    nsc_context_set_parameters(encoder, NSC_COLOR_LOSS_LEVEL, colourLoss);
    nsc_context_set_parameters(encoder, NSC_ALLOW_SUBSAMPLING, subsample ? 1 : 0);
    wStream* s = Stream_New(nullptr, 1024);
    EXPECT_TRUE(nsc_compose_message(encoder, s, pixels.data(), w, h, w * 4));
    std::vector<uint8_t> bytes(Stream_Buffer(s), Stream_Buffer(s) + Stream_GetPosition(s));
    Stream_Free(s, TRUE);
    nsc_context_free(encoder);
    return bytes;
}

// What FreeRDP's GDI draws for a bitmap at the origin of a surface of its
// own size (where every build of the library agrees).
std::vector<uint8_t> libraryDecode(const std::vector<uint8_t>& message, uint32_t w, uint32_t h)
{
    std::vector<uint8_t> out(size_t{w} * h * 4, kUntouched);
    NSC_CONTEXT* decoder = nsc_context_new();
    EXPECT_TRUE(nsc_process_message(decoder, 32, w, h, message.data(), static_cast<UINT32>(message.size()), out.data(),
                                    PIXEL_FORMAT_BGRX32, w * 4, 0, 0, w, h, FREERDP_FLIP_VERTICAL));
    nsc_context_free(decoder);
    return out;
}

// Ours into a frame wider than the bitmap, cut to columns x rows; the
// frame's rows as they are, stride and all.
struct Decoded {
    bool ok = false;
    std::vector<uint8_t> frame;
    size_t stride = 0;
};

Decoded decode(const std::vector<uint8_t>& message, uint32_t w, uint32_t h, uint32_t columns, uint32_t rows)
{
    Decoded d;
    d.stride = size_t{w} * 4 + 12;
    d.frame.assign(d.stride * h, kUntouched);
    const rdp::NscTarget target{d.frame.data(), d.stride, columns, rows};
    d.ok = rdp::decodeNscBitmap(message.data(), message.size(), w, h, target);
    return d;
}

// Pixels of the frame that differ from the library's picture inside
// columns x rows, and bytes outside it that were written.
void compare(const Decoded& d, const std::vector<uint8_t>& library, uint32_t w, uint32_t h, uint32_t columns,
             uint32_t rows, int* wrong, int* strayBytes)
{
    *wrong = *strayBytes = 0;
    for (uint32_t y = 0; y < h; ++y) {
        for (size_t b = 0; b < d.stride; ++b) {
            const uint8_t got = d.frame[y * d.stride + b];
            const bool inside = y < rows && b < size_t{columns} * 4;
            if (inside && got != library[size_t{y} * w * 4 + b]) {
                ++*wrong;
            }
            if (!inside && got != kUntouched) {
                ++*strayBytes;
            }
        }
    }
}

struct Case {
    const char* name;
    uint32_t w, h, colourLoss;
    bool subsample, flat;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class NscDecodingCases : public ::testing::TestWithParam<Case> {};

TEST_P(NscDecodingCases, DrawsWhatTheLibraryDrawsWholeOrCut)
{
    const Case& c = GetParam();
    const std::vector<uint8_t> message = encode(picture(c.w, c.h, c.flat), c.w, c.h, c.colourLoss, c.subsample);
    const std::vector<uint8_t> library = libraryDecode(message, c.w, c.h);
    int wrong = 0, stray = 0;

    const Decoded whole = decode(message, c.w, c.h, c.w, c.h);
    ASSERT_TRUE(whole.ok);
    compare(whole, library, c.w, c.h, c.w, c.h, &wrong, &stray);
    EXPECT_EQ(wrong, 0) << "bytes unlike the library's";
    EXPECT_EQ(stray, 0) << "bytes written past the bitmap's rows";

    const uint32_t columns = c.w > 3 ? c.w - 3 : c.w;
    const uint32_t rows = c.h > 2 ? c.h / 2 : c.h;
    const Decoded cut = decode(message, c.w, c.h, columns, rows);
    ASSERT_TRUE(cut.ok);
    compare(cut, library, c.w, c.h, columns, rows, &wrong, &stray);
    EXPECT_EQ(wrong, 0) << "bytes of the cut part unlike the library's";
    EXPECT_EQ(stray, 0) << "bytes written outside the cut part";
}

INSTANTIATE_TEST_SUITE_P(Cases, NscDecodingCases,
                         ::testing::Values(
                             // The shadow server's settings: loss 3, subsampled.
                             Case{"Default", 64, 48, 3, true, false},
                             // Subsampled planes are padded to 8 columns and 2 rows.
                             Case{"OddSubsampled", 37, 21, 3, true, false},
                             Case{"OneColumnSubsampled", 1, 5, 3, true, false},
                             Case{"NoSubsampling", 37, 21, 3, false, false},
                             Case{"LosslessChroma", 40, 30, 1, false, false}, Case{"MostLoss", 40, 30, 7, true, false},
                             // Runs longer than 257 bytes take the four-byte length.
                             Case{"FlatAndWide", 320, 200, 3, true, true}, Case{"OneRow", 130, 1, 3, true, false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(NscDecodingPicture, RowsComeOutUprightAndCloseToTheSource)
{
    constexpr uint32_t w = 24, h = 16;
    const std::vector<uint8_t> source = picture(w, h, false);
    const Decoded d = decode(encode(source, w, h, 1, false), w, h, w, h);
    ASSERT_TRUE(d.ok);
    int far = 0;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                const int diff = d.frame[y * d.stride + x * 4 + ch] - source[(size_t{y} * w + x) * 4 + ch];
                far += diff > 2 || diff < -2;
            }
        }
    }
    EXPECT_EQ(far, 0) << "the top row of the source is the top row drawn";
}

// A message written by hand: a header, then the planes as given.
std::vector<uint8_t> handMade(const std::vector<std::vector<uint8_t>>& planes, uint8_t colourLoss, uint8_t subsampling)
{
    std::vector<uint8_t> m(20, 0);
    for (size_t i = 0; i < 4; ++i) {
        const uint32_t n = static_cast<uint32_t>(planes[i].size());
        std::memcpy(&m[4 * i], &n, 4);
    }
    m[16] = colourLoss;
    m[17] = subsampling;
    for (const std::vector<uint8_t>& p : planes) {
        m.insert(m.end(), p.begin(), p.end());
    }
    return m;
}

TEST(NscDecodingPlanes, RawCodedAndMissingPlanesAsTheLibraryReadsThem)
{
    constexpr uint32_t w = 20, h = 30; // 600 bytes a plane
    std::vector<uint8_t> luma(size_t{w} * h);
    for (size_t i = 0; i < luma.size(); ++i) {
        luma[i] = static_cast<uint8_t>(i * 3);
    }
    // 0x10 repeated 300 times (four-byte length), 0x20 repeated 5 times,
    // 291 single bytes, then the raw tail.
    std::vector<uint8_t> co{0x10, 0x10, 0xFF, 0x2C, 0x01, 0x00, 0x00, 0x20, 0x20, 0x03};
    for (int i = 0; i < 291; ++i) {
        co.push_back(static_cast<uint8_t>(i % 2 ? 0x30 : 0x31));
    }
    co.insert(co.end(), {0x01, 0x02, 0x03, 0x04});
    const std::vector<uint8_t> message = handMade({luma, co, {}, {}}, 1, 0);
    const std::vector<uint8_t> library = libraryDecode(message, w, h);
    const Decoded d = decode(message, w, h, w, h);
    ASSERT_TRUE(d.ok);
    int wrong = 0, stray = 0;
    compare(d, library, w, h, w, h, &wrong, &stray);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(stray, 0);
}

TEST(NscDecodingPlanes, BrokenMessagesAreRefused)
{
    constexpr uint32_t w = 8, h = 4; // 32 bytes a plane
    const std::vector<uint8_t> raw(32, 0x40);
    const std::vector<uint8_t> good = handMade({raw, raw, raw, raw}, 3, 0);
    ASSERT_TRUE(decode(good, w, h, w, h).ok);

    const std::vector<uint8_t> runPastThePlane{0x10, 0x10, 0xFF, 0x40, 0x00, 0x00, 0x00, 1, 2, 3, 4};
    const std::vector<uint8_t> runIntoTheTail{0x10, 0x10, 0x1D, 1, 2, 3, 4};
    const std::vector<uint8_t> codedTooShort{0x10, 0x10, 0x05};
    const std::vector<uint8_t> shortHeader(good.begin(), good.begin() + 19);
    const std::vector<uint8_t> planesCut(good.begin(), good.end() - 1);
    struct Broken {
        const char* what;
        std::vector<uint8_t> message;
    };
    const std::vector<Broken> cases{
        {"a run longer than its plane", handMade({runPastThePlane, raw, raw, raw}, 3, 0)},
        {"a run into the raw tail", handMade({runIntoTheTail, raw, raw, raw}, 3, 0)},
        {"a coded plane that stops early", handMade({codedTooShort, raw, raw, raw}, 3, 0)},
        {"a header cut short", shortHeader},
        {"planes longer than the message", planesCut},
        {"colour loss 0", handMade({raw, raw, raw, raw}, 0, 0)},
        {"colour loss 8", handMade({raw, raw, raw, raw}, 8, 0)},
    };
    for (const Broken& b : cases) {
        const Decoded d = decode(b.message, w, h, w, h);
        EXPECT_FALSE(d.ok) << b.what;
    }
    const rdp::NscTarget tooWide{nullptr, 0, w + 1, h};
    EXPECT_FALSE(rdp::decodeNscBitmap(good.data(), good.size(), w, h, tooWide)) << "a target wider than the bitmap";
}

} // namespace
