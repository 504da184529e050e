// NSCodec bitmaps decoded row by row into the frame draw exactly what
// FreeRDP's own decoder draws, and bad messages are refused.
#include <gtest/gtest.h>

#include <freerdp/codec/color.h>
#include <freerdp/codec/nsc.h>
#include <freerdp/constants.h>
#include <winpr/stream.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/rdp/pixels/NscDecoding.h"

namespace {

// Both our frame and the library's output start filled with this byte. A byte still holding it was
// never written, so compare() can tell stray writes from untouched padding. A write that happens
// to store 0x5A would go unseen.
constexpr uint8_t kUntouched = 0x5A;

// A picture with every kind of change: gradients both ways, noise, flat
// blocks (long runs) and a varying alpha.
std::vector<uint8_t> picture(uint32_t w, uint32_t h, bool flat)
{
    // Four bytes a pixel, read by the encoder as B, G, R, A (see the format set in encode).
    // size_t{w} keeps w * h * 4 from being worked out in 32 bits.
    std::vector<uint8_t> p(size_t{w} * h * 4);
    // The noise restarts from the same seed on every call, so a given size and flag always give
    // the same picture.
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // This is a linear congruential step that wraps modulo 2^32; only its high bits are
            // used below.
            noise = noise * 1103515245 + 12345;
            uint8_t* px = &p[(size_t{y} * w + x) * 4];
            // Tiles of 16 x 16 pixels whose tile column plus tile row is a multiple of 3 are flat.
            // For example, pixel (20, 40) is in tile (1, 2), 1 + 2 = 3, so it is flat. With flat
            // set, the whole picture is one colour.
            const bool block = flat || (x / 16 + y / 16) % 3 == 0;
            // noise >> 28 adds 0..15 to a horizontal gradient that is truncated to 8 bits.
            px[0] = block ? 0xC0 : static_cast<uint8_t>(x * 7 + (noise >> 28));
            px[1] = block ? 0x80 : static_cast<uint8_t>(y * 5);
            px[2] = block ? 0x20 : static_cast<uint8_t>((x ^ y) + (noise >> 24));
            // Alpha follows x + y outside the flat tiles and is opaque inside them.
            px[3] = block ? 0xFF : static_cast<uint8_t>(x + y);
        }
    }
    return p;
}

std::vector<uint8_t> encode(const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h, uint32_t colourLoss,
                            bool subsample)
{
    // The encoder reads BGRA32 and uses the given colour loss level and subsampling; these are the
    // same settings the test cases vary.
    NSC_CONTEXT* encoder = nsc_context_new();
    nsc_context_set_parameters(encoder, NSC_COLOR_FORMAT, PIXEL_FORMAT_BGRA32);
    nsc_context_set_parameters(encoder, NSC_COLOR_LOSS_LEVEL, colourLoss);
    nsc_context_set_parameters(encoder, NSC_ALLOW_SUBSAMPLING, subsample ? 1 : 0);
    wStream* s = Stream_New(nullptr, 1024);
    // An EXPECT rather than an ASSERT, because this helper returns a value; after a failure it
    // still returns whatever the stream holds.
    EXPECT_TRUE(nsc_compose_message(encoder, s, pixels.data(), w, h, w * 4));
    // The message is the stream's bytes up to its current position, which is what
    // nsc_compose_message wrote.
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
    // The library decodes the whole bitmap at (0, 0) into a tightly packed BGRX32 buffer with a
    // stride of w * 4. Our rows are compared with its rows in the same order, so with this flip
    // flag its output is the reference for ours.
    EXPECT_TRUE(nsc_process_message(decoder, 32, w, h, message.data(), static_cast<UINT32>(message.size()), out.data(),
                                    PIXEL_FORMAT_BGRX32, w * 4, 0, 0, w, h, FREERDP_FLIP_VERTICAL));
    nsc_context_free(decoder);
    return out;
}

// Ours into a frame wider than the bitmap, cut to columns x rows; the
// frame's rows as they are, stride and all.
struct Decoded {
    // This holds what decodeNscBitmap returned; the frame is kept even when it fails, so partial
    // rows can be compared.
    bool ok = false;
    std::vector<uint8_t> frame;
    size_t stride = 0;
};

Decoded decode(const std::vector<uint8_t>& message, uint32_t w, uint32_t h, uint32_t columns, uint32_t rows,
               rdp::NscRowKernel kernel = rdp::fastestNscRowKernel())
{
    Decoded d;
    // Each frame row is 12 bytes longer than the bitmap row; for w = 8 that is 32 + 12 = 44. A
    // write past a row's columns lands in these bytes, where compare() counts it as stray, instead
    // of in the next row.
    d.stride = size_t{w} * 4 + 12;
    d.frame.assign(d.stride * h, kUntouched);
    // The decoder may draw only columns x rows, which can be smaller than w x h; the whole frame
    // still has h rows.
    const rdp::NscTarget target{d.frame.data(), d.stride, columns, rows};
    // The kernel defaults to the fastest row conversion; tests pass convertNscRowScalar to check
    // that both give the same bytes.
    d.ok = rdp::decodeNscBitmap(message.data(), message.size(), w, h, target, kernel);
    return d;
}

// Pixels of the frame that differ from the library's picture inside
// columns x rows, and bytes outside it that were written.
void compare(const Decoded& d, const std::vector<uint8_t>& library, uint32_t w, uint32_t h, uint32_t columns,
             uint32_t rows, int* wrong, int* strayBytes)
{
    *wrong = *strayBytes = 0;
    // Every byte of every frame row is visited, including padding and rows below the cut. Inside
    // bytes are compared with the library's row at the same byte offset, since the library row is
    // packed at w * 4; outside bytes must still be kUntouched. Both counts are of bytes, not
    // pixels.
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

// colourLoss runs from 1 to 7; name labels the case in output and in its test name.
struct Case {
    const char* name;
    uint32_t w, h, colourLoss;
    bool subsample, flat;
};

// gtest prints a Case through this function, so failures show the case name rather than the
// struct's raw bytes.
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

    // First the whole bitmap is drawn, then the same message is drawn into a smaller target; both
    // are checked against the one library decode.
    const Decoded whole = decode(message, c.w, c.h, c.w, c.h);
    ASSERT_TRUE(whole.ok);
    compare(whole, library, c.w, c.h, c.w, c.h, &wrong, &stray);
    EXPECT_EQ(wrong, 0) << "bytes unlike the library's";
    EXPECT_EQ(stray, 0) << "bytes written past the bitmap's rows";

    // The cut drops three columns and half the rows, but keeps a dimension whole when it is too
    // small. For example, 64x48 becomes 61x24, and 1x5 becomes 1x2.
    const uint32_t columns = c.w > 3 ? c.w - 3 : c.w;
    const uint32_t rows = c.h > 2 ? c.h / 2 : c.h;
    const Decoded cut = decode(message, c.w, c.h, columns, rows);
    ASSERT_TRUE(cut.ok);
    compare(cut, library, c.w, c.h, columns, rows, &wrong, &stray);
    EXPECT_EQ(wrong, 0) << "bytes of the cut part unlike the library's";
    EXPECT_EQ(stray, 0) << "bytes written outside the cut part";
}

// The name generator returns Case::name, so each name must be unique and usable as a test name.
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

// Colour loss 1 without subsampling keeps each colour channel within 2 of the source. A picture
// drawn upside down would break this, because channel 1 follows y * 5.
TEST(NscDecodingPicture, RowsComeOutUprightAndCloseToTheSource)
{
    constexpr uint32_t w = 24, h = 16;
    const std::vector<uint8_t> source = picture(w, h, false);
    const Decoded d = decode(encode(source, w, h, 1, false), w, h, w, h);
    ASSERT_TRUE(d.ok);
    int far = 0;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Only channels 0 to 2 are checked; alpha is not compared here.
            for (int ch = 0; ch < 3; ++ch) {
                // The frame is indexed by its padded stride, the source by its packed w * 4.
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
    // There is a 20-byte header: four 32-bit plane lengths in the host's byte order at bytes 0, 4,
    // 8 and 12, colour loss at 16, subsampling at 17, and zeros at 18 and 19. The planes follow in
    // order.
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
    // The bytes alternate 0x31 and 0x30 so no two neighbours match and none starts a run. 300 + 5
    // + 291 + 4 = 600, exactly the plane's size.
    for (int i = 0; i < 291; ++i) {
        co.push_back(static_cast<uint8_t>(i % 2 ? 0x30 : 0x31));
    }
    co.insert(co.end(), {0x01, 0x02, 0x03, 0x04});
    // Luma is sent raw at its full 600 bytes and Co is coded (fewer than 600 bytes). Cg and alpha
    // are sent with length 0, and the library's reading of that is the reference.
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
    // Four raw planes of exactly 32 bytes decode, so each broken message below fails only because
    // of its one change.
    const std::vector<uint8_t> good = handMade({raw, raw, raw, raw}, 3, 0);
    ASSERT_TRUE(decode(good, w, h, w, h).ok);

    // Here 0xFF marks a four-byte length of 64, twice the 32-byte plane.
    const std::vector<uint8_t> runPastThePlane{0x10, 0x10, 0xFF, 0x40, 0x00, 0x00, 0x00, 1, 2, 3, 4};
    // The length byte 0x1D is 29, which gives a run of 31 bytes. The body before the four raw
    // bytes is only 28.
    const std::vector<uint8_t> runIntoTheTail{0x10, 0x10, 0x1D, 1, 2, 3, 4};
    // The declared length of 3 is below 32, so the plane counts as coded. It ends after a run of 7
    // bytes, with no tail.
    const std::vector<uint8_t> codedTooShort{0x10, 0x10, 0x05};
    // This is one byte short of the 20-byte header.
    const std::vector<uint8_t> shortHeader(good.begin(), good.begin() + 19);
    // The header's lengths claim one byte more than follows.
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
    // The target has a null frame and a zero stride, so it is refused from the sizes alone, before
    // anything is written.
    const rdp::NscTarget tooWide{nullptr, 0, w + 1, h};
    EXPECT_FALSE(rdp::decodeNscBitmap(good.data(), good.size(), w, h, tooWide)) << "a target wider than the bitmap";
}

// The message with its alpha plane dropped: the host sends none when every
// pixel is opaque, and the decoder fills 0xFF.
std::vector<uint8_t> withoutAlpha(const std::vector<uint8_t>& message)
{
    // The four plane lengths are read from the header. The copy keeps the header and the first
    // three planes, and bytes 12..15 are set so alpha is declared empty.
    uint32_t sent[4];
    std::memcpy(sent, message.data(), sizeof(sent));
    std::vector<uint8_t> m(message.begin(), message.begin() + 20 + sent[0] + sent[1] + sent[2]);
    std::memset(&m[12], 0, 4);
    return m;
}

// Whether the plane is run-length coded (sent in fewer bytes than it has).
bool hasCodedPlane(const std::vector<uint8_t>& message, uint32_t w, uint32_t h, bool subsample)
{
    uint32_t luma = 0;
    std::memcpy(&luma, message.data(), 4);
    // When subsampled, a luma row is padded to a multiple of 8. For example, 37x21 gives 40 * 21 =
    // 840 bytes; a declared length below that means coded. Only the luma plane is checked.
    const uint32_t lumaBytes = (subsample ? (w + 7) / 8 * 8 : w) * h;
    return luma < lumaBytes;
}

// Sizes around every vector step (16 and 32 columns, 8-column padding of
// subsampled planes, odd rows of 2 x 2 chroma blocks) by every colour loss
// level, subsampling, alpha plane and picture, whole and cut, against the
// library's own decoder.
TEST(NscDecodingTable, EverySizeLossSubsamplingAndAlphaDrawsWhatTheLibraryDraws)
{
    struct Size {
        uint32_t w, h;
    };
    const Size sizes[] = {{1, 1},   {1, 7},  {2, 3},  {7, 2},  {8, 8},   {15, 3},  {16, 1},  {17, 5},
                          {31, 4},  {32, 3}, {33, 9}, {47, 2}, {63, 5},  {64, 2},  {65, 3},  {100, 1},
                          {129, 3}, {5, 33}, {9, 1},  {24, 6}, {250, 2}, {257, 2}, {1, 100}, {40, 11}};
    // With every case passing, cases reaches 24 sizes * 7 losses * 2 * 2 * 2 * 2 = 2688.
    int cases = 0, coded = 0, raw = 0;
    for (const Size& s : sizes) {
        for (uint32_t loss = 1; loss <= 7; ++loss) {
            for (bool subsample : {false, true}) {
                for (bool flat : {false, true}) {
                    const std::vector<uint8_t> encoded = encode(picture(s.w, s.h, flat), s.w, s.h, loss, subsample);
                    (hasCodedPlane(encoded, s.w, s.h, subsample) ? coded : raw) += 1;
                    for (bool alpha : {true, false}) {
                        const std::vector<uint8_t> message = alpha ? encoded : withoutAlpha(encoded);
                        const std::vector<uint8_t> library = libraryDecode(message, s.w, s.h);
                        // The cut drops three columns unless w <= 3, and one row unless h <= 2.
                        // For example, 40x11 becomes 37x10 and 7x2 becomes 4x2.
                        const uint32_t columns = s.w > 3 ? s.w - 3 : s.w;
                        const uint32_t rows = s.h > 2 ? s.h - 1 : s.h;
                        for (const auto& [c, r] : {std::pair{s.w, s.h}, std::pair{columns, rows}}) {
                            const Decoded d = decode(message, s.w, s.h, c, r);
                            int wrong = 0, stray = 0;
                            compare(d, library, s.w, s.h, c, r, &wrong, &stray);
                            // The first failing case stops the test, and its message names the
                            // size, cut and settings.
                            ASSERT_TRUE(d.ok && wrong == 0 && stray == 0)
                                << s.w << "x" << s.h << " cut to " << c << "x" << r << ", loss " << loss
                                << (subsample ? ", subsampled" : "") << (flat ? ", flat" : ", busy")
                                << (alpha ? "" : ", no alpha") << ": ok " << d.ok << ", " << wrong
                                << " bytes unlike the library's, " << stray << " stray";
                            ++cases;
                        }
                    }
                }
            }
        }
    }
    // The count is written as a property of the test's result.
    RecordProperty("cases", cases);
    // Both plane codings are among the cases.
    EXPECT_GT(coded, 0);
    EXPECT_GT(raw, 0);
}

// A plane run-length coded the way the host codes it: a byte repeated right
// after itself starts a run (then its length less 2, or 0xFF and the
// length), any other byte stands for itself, and the last four are raw.
std::vector<uint8_t> runLengthCoded(const std::vector<uint8_t>& plane)
{
    std::vector<uint8_t> out;
    // This needs at least four bytes; randomMessage codes only planes of more than four. The last
    // four bytes are never part of a run.
    const size_t body = plane.size() - 4;
    for (size_t i = 0; i < body;) {
        size_t run = 1;
        // The scan stops at body, so the raw tail never joins a run.
        while (i + run < body && plane[i + run] == plane[i]) {
            ++run;
        }
        // A single byte differs from the byte after it, so writing it alone can never be read as
        // the start of a run.
        if (run == 1) {
            out.push_back(plane[i]);
        } else if (run < 0xFF + 2) {
            out.insert(out.end(), {plane[i], plane[i], static_cast<uint8_t>(run - 2)});
        } else {
            const uint32_t n = static_cast<uint32_t>(run);
            out.insert(out.end(), {plane[i], plane[i], 0xFF, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                   static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)});
        }
        i += run;
    }
    out.insert(out.end(), plane.end() - 4, plane.end());
    return out;
}

struct RandomMessage {
    std::vector<uint8_t> bytes;
    uint32_t w, h;
};

// Random sizes and settings; each plane random raw bytes, coded runs of
// random lengths, or absent.
RandomMessage randomMessage(std::mt19937& random)
{
    RandomMessage m;
    // Sizes run from 1 to 90 columns and 1 to 12 rows, with colour loss from 1 to 7.
    m.w = 1 + random() % 90;
    m.h = 1 + random() % 12;
    const uint8_t loss = static_cast<uint8_t>(1 + random() % 7);
    const bool subsample = random() % 2 != 0;
    // When subsampled, luma rows are padded to a multiple of 8. Chroma has half that width and
    // half the rows, rounded up; alpha is always w x h. For example, 37x5 subsampled gives 200,
    // 60, 60 and 185 bytes.
    const uint32_t lumaRow = subsample ? (m.w + 7) / 8 * 8 : m.w;
    const uint32_t chromaRow = subsample ? lumaRow / 2 : m.w;
    const uint32_t chromaRows = subsample ? (m.h + 1) / 2 : m.h;
    const size_t sizes[4] = {size_t{lumaRow} * m.h, size_t{chromaRow} * chromaRows, size_t{chromaRow} * chromaRows,
                             size_t{m.w} * m.h};
    std::vector<std::vector<uint8_t>> planes;
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> plane(sizes[i]);
        // Style 0 makes each byte random; style 1 repeats values 1 to 4 times; style 2 repeats
        // them 1 to 300 times.
        const uint32_t style = random() % 3;
        for (size_t b = 0; b < plane.size();) {
            const size_t run = style == 0 ? 1 : 1 + random() % (style == 1 ? 4 : 300);
            const uint8_t value = static_cast<uint8_t>(random());
            for (size_t k = 0; k < run && b < plane.size(); ++k) {
                plane[b++] = value;
            }
        }
        // The choices are 0 for raw and 1 for coded. 2, an empty plane, is possible only for
        // alpha.
        const uint32_t sending = i == 3 ? random() % 3 : random() % 2;
        if (sending == 2) {
            plane.clear();
        } else if (sending == 1 && plane.size() > 4) {
            std::vector<uint8_t> coded = runLengthCoded(plane);
            // Coding is kept only when it is shorter, because a plane sent at its full size counts
            // as raw.
            if (coded.size() < plane.size()) {
                plane = std::move(coded);
            }
        }
        planes.push_back(std::move(plane));
    }
    m.bytes = handMade(planes, loss, subsample ? 1 : 0);
    return m;
}

TEST(NscDecodingRandom, RandomMessagesDrawWhatTheLibraryAndTheScalarConversionDraw)
{
    // A fixed seed gives the same 600 messages on every run.
    std::mt19937 random(47);
    int cases = 0;
    for (int i = 0; i < 600; ++i) {
        const RandomMessage m = randomMessage(random);
        const std::vector<uint8_t> library = libraryDecode(m.bytes, m.w, m.h);
        const Decoded fast = decode(m.bytes, m.w, m.h, m.w, m.h);
        const Decoded scalar = decode(m.bytes, m.w, m.h, m.w, m.h, rdp::convertNscRowScalar);
        int wrong = 0, stray = 0;
        compare(fast, library, m.w, m.h, m.w, m.h, &wrong, &stray);
        ASSERT_TRUE(fast.ok && wrong == 0 && stray == 0)
            << "message " << i << ", " << m.w << "x" << m.h << ": " << wrong << " bytes unlike the library's";
        // The two kernels must also agree on padding and unwritten bytes, not only on the drawn
        // area.
        ASSERT_EQ(fast.frame, scalar.frame) << "message " << i;
        ++cases;
    }
    RecordProperty("cases", cases);
}

// Every message cut at every length, and random bytes over its planes: the
// vector and scalar conversions refuse the same messages and draw the same
// rows before they give up.
TEST(NscDecodingRandom, DamagedMessagesGetTheSameAnswerAndRowsFromEveryConversion)
{
    std::mt19937 random(4711);
    int cases = 0, refused = 0;
    // Both kernels must give the same answer and identical frames, including rows drawn before a
    // refusal.
    const auto same = [&](const std::vector<uint8_t>& bytes, uint32_t w, uint32_t h, const char* what, size_t at) {
        const Decoded fast = decode(bytes, w, h, w, h);
        const Decoded scalar = decode(bytes, w, h, w, h, rdp::convertNscRowScalar);
        ASSERT_EQ(fast.ok, scalar.ok) << what << " " << at;
        ASSERT_EQ(fast.frame, scalar.frame) << what << " " << at;
        refused += !fast.ok;
        ++cases;
    };
    for (int i = 0; i < 40; ++i) {
        const RandomMessage m = randomMessage(random);
        // Every prefix is tried, from empty up to one byte short, including prefixes shorter than
        // the header.
        for (size_t cut = 0; cut < m.bytes.size(); ++cut) {
            same(std::vector<uint8_t>(m.bytes.begin(), m.bytes.begin() + cut), m.w, m.h, "cut at", cut);
        }
        // Only bytes after the 20-byte header are changed, so the sizes and settings stay as
        // generated.
        for (int k = 0; k < 50 && m.bytes.size() > 20; ++k) {
            std::vector<uint8_t> damaged = m.bytes;
            const size_t at = 20 + random() % (damaged.size() - 20);
            // The new value can equal the old one, so some damaged messages are the same as the
            // original.
            damaged[at] = static_cast<uint8_t>(random());
            same(damaged, m.w, m.h, "byte changed at", at);
        }
    }
    RecordProperty("cases", cases);
    // At least one message must be refused, so the damage reaches the refusal paths at all.
    EXPECT_GT(refused, 0);
}

} // namespace
