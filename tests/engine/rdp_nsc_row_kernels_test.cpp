// Every vector row conversion of the NSCodec decoder writes exactly the
// bytes of the scalar one, for every width (the vector steps and the columns
// left over after them), every colour loss shift, with and without chroma
// subsampling, and never a byte past the row.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/rdp/pixels/NscRowKernels.h"
#include "engine/rdp/pixels/ProcessorFeatures.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

struct Kernel {
    const char* name;
    rdp::NscRowKernel convert;
};

std::vector<Kernel> vectorKernels()
{
    std::vector<Kernel> kernels;
#if defined(__SSE2__)
    kernels.push_back({"SSE2", rdp::convertNscRowSse2});
#endif
#if defined(__x86_64__)
    if (rdp::hasAvx2()) {
        kernels.push_back({"AVX2", rdp::convertNscRowAvx2});
    }
#endif
    return kernels;
}

// Planes sized exactly for the row, so a read past them shows under the
// address sanitizer.
struct RowPlanes {
    std::vector<uint8_t> luma, co, cg, alpha;

    rdp::NscRowPlanes view() const { return {luma.data(), co.data(), cg.data(), alpha.data()}; }
};

RowPlanes randomPlanes(uint32_t columns, bool subsampled, std::mt19937& random)
{
    const size_t chroma = subsampled ? (columns + 1) / 2 : columns;
    RowPlanes p{std::vector<uint8_t>(columns), std::vector<uint8_t>(chroma), std::vector<uint8_t>(chroma),
                std::vector<uint8_t>(columns)};
    // Extremes often: they are where the clamping and the sign matter.
    const uint8_t extremes[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE, 0x3F, 0x40, 0xC0};
    const auto value = [&random, &extremes] {
        const uint32_t r = random();
        return (r & 3) == 0 ? extremes[(r >> 2) % sizeof(extremes)] : static_cast<uint8_t>(r >> 8);
    };
    for (std::vector<uint8_t>* plane : {&p.luma, &p.co, &p.cg, &p.alpha}) {
        for (uint8_t& b : *plane) {
            b = value();
        }
    }
    return p;
}

// The row a kernel writes, followed by guard bytes it must leave alone.
std::vector<uint8_t> convert(rdp::NscRowKernel kernel, const RowPlanes& p, bool subsampled, int shift, uint32_t columns)
{
    std::vector<uint8_t> out(size_t{columns} * 4 + kGuardBytes, kGuard);
    kernel(p.view(), subsampled, shift, columns, out.data());
    return out;
}

TEST(NscRowKernels, VectorKernelsWriteTheScalarBytesForEveryWidthShiftAndSubsampling)
{
    std::vector<uint32_t> widths;
    for (uint32_t w = 0; w <= 100; ++w) {
        widths.push_back(w);
    }
    for (uint32_t w : {127u, 128u, 129u, 1023u, 1024u, 1025u, 1919u, 1920u, 1921u}) {
        widths.push_back(w);
    }
    std::mt19937 random(20261216);
    int cases = 0;
    for (const Kernel& k : vectorKernels()) {
        for (uint32_t columns : widths) {
            for (int shift = 0; shift <= 6; ++shift) {
                for (bool subsampled : {false, true}) {
                    const RowPlanes p = randomPlanes(columns, subsampled, random);
                    const std::vector<uint8_t> expected =
                        convert(rdp::convertNscRowScalar, p, subsampled, shift, columns);
                    const std::vector<uint8_t> got = convert(k.convert, p, subsampled, shift, columns);
                    ASSERT_EQ(got, expected) << k.name << ", " << columns << " columns, shift " << shift
                                             << (subsampled ? ", subsampled" : "");
                    ++cases;
                }
            }
        }
    }
    RecordProperty("cases", cases);
}

// Every luma value against every value of one chroma, the other chroma at
// its ends, around its middle and spread between them (shift 0 reaches
// every signed chroma value): the clamping on both ends and the sign.
TEST(NscRowKernels, VectorKernelsClampEveryLumaAndChromaValueAsTheScalarOne)
{
    constexpr uint32_t columns = 256;
    const uint8_t others[] = {0x00, 0x01, 0x20, 0x3F, 0x40, 0x60, 0x7E, 0x7F,
                              0x80, 0x81, 0xA0, 0xBF, 0xC0, 0xE0, 0xFE, 0xFF};
    RowPlanes p{std::vector<uint8_t>(columns), std::vector<uint8_t>(columns), std::vector<uint8_t>(columns),
                std::vector<uint8_t>(columns)};
    for (uint32_t x = 0; x < columns; ++x) {
        p.luma[x] = static_cast<uint8_t>(x);
        p.alpha[x] = static_cast<uint8_t>(~x);
    }
    const std::vector<Kernel> kernels = vectorKernels();
    for (bool orangeVaries : {true, false}) {
        for (uint32_t varying = 0; varying < 256; ++varying) {
            for (uint8_t other : others) {
                p.co.assign(columns, orangeVaries ? static_cast<uint8_t>(varying) : other);
                p.cg.assign(columns, orangeVaries ? other : static_cast<uint8_t>(varying));
                const std::vector<uint8_t> expected = convert(rdp::convertNscRowScalar, p, false, 0, columns);
                for (const Kernel& k : kernels) {
                    ASSERT_EQ(convert(k.convert, p, false, 0, columns), expected)
                        << k.name << ", co " << int{p.co[0]} << ", cg " << int{p.cg[0]};
                }
            }
        }
    }
}

#if defined(__x86_64__)
TEST(NscRowKernels, TheDecoderUsesTheWidestKernelTheProcessorHas)
{
    const rdp::NscRowKernel expected = rdp::hasAvx2() ? rdp::convertNscRowAvx2 : rdp::convertNscRowSse2;
    EXPECT_EQ(rdp::fastestNscRowKernel(), expected);
}
#endif

} // namespace
