// What one bitmap update with a large claimed size and 16 bytes of data
// leaves behind: the resident memory after it, against the frame's size and
// what FreeRDP's own handler keeps for the same update, and under an
// address-space limit the process alive and the session drawing on. Each
// case runs in a child process of its own, so that its memory is its alone.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <freerdp/codec/color.h>
#include <freerdp/codec/interleaved.h>
#include <freerdp/codecs.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <winpr/wlog.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "address_space_cap.h"
#include "engine/rdp/pixels/BitmapClaim.h"
#include "engine/rdp/pixels/BitmapUpdate.h"
#include "offline_gdi.h"
#include "process_status.h"

// Freed memory goes back at once instead of waiting in the quarantine (the
// resident memory is what is measured), and an allocation the address-space
// limit refuses fails as it does without the sanitizer, instead of ending
// the process.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=0:allocator_may_return_null=1";
}

namespace {

constexpr UINT32 kFrameWidth = 1024;
constexpr UINT32 kFrameHeight = 768;
constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kFrameBytes = int64_t{kFrameWidth} * kFrameHeight * 4;
// Room for the allocator's and the sanitizer's own bookkeeping.
constexpr int64_t kSlack = 2 * kMiB;

enum class Coding { Raw, Interleaved, Planar };

struct Claim {
    UINT32 bpp;
    Coding coding;
    UINT32 width, height;
};

std::string nameOf(const Claim& c)
{
    const char* coding = c.coding == Coding::Raw ? "raw" : c.coding == Coding::Interleaved ? "interleaved" : "planar";
    return std::to_string(c.bpp) + " bpp " + coding + " " + std::to_string(c.width) + "x" + std::to_string(c.height);
}

// One update of 16 zero bytes at 0,0 (in interleaved coding: runs of the
// background colour, which decode).
BOOL drawClaim(OfflineGdi& gdi, const Claim& c)
{
    return gdi.drawZeroBitmap(c.bpp, c.width, c.height, c.coding != Coding::Raw);
}

// FreeRDP's interleaved decoder keeps a buffer of the largest bitmap it
// decoded, in its own depth, for the session, whichever handler draws: for
// a claim the frame allows it is grown first, so that only what the
// handler itself keeps is counted against the claim.
void growLibraryDecoder(OfflineGdi& gdi, const Claim& c)
{
    if (c.coding != Coding::Interleaved || !rdp::claimFitsFrame(c.width, c.height, kFrameWidth, kFrameHeight)) {
        return;
    }
    std::vector<BYTE> data(16, 0);
    std::vector<BYTE> pixel(4);
    interleaved_decompress(gdi.context()->codecs->interleaved, data.data(), static_cast<UINT32>(data.size()), c.width,
                           c.height, c.bpp, pixel.data(), PIXEL_FORMAT_BGRX32, 4, 0, 0, 1, 1, &gdi.gdi()->palette);
}

// What a child reports: the update's result, the resident memory it added,
// and whether a tile drawn after it still drew.
struct Outcome {
    int32_t drawn = -1;
    int64_t keptBytes = 0;
    int32_t tileDrawnAfter = -1;
};

// Runs the claim in a child on a fresh kFrameWidth x kFrameHeight GDI with
// the engine's or FreeRDP's handler; addressLimitRoom > 0 limits the child's
// address space to what it has mapped plus that many bytes.
Outcome inChild(const Claim& claim, bool engineHandler, int64_t addressLimitRoom = 0)
{
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        WLog_SetLogLevel(WLog_GetRoot(), WLOG_OFF);
        Outcome out;
        {
            OfflineGdi gdi(kFrameWidth, kFrameHeight);
            if (!gdi.ok()) {
                _exit(3);
            }
            if (engineHandler) {
                rdp::installBitmapUpdate(gdi.context());
            }
            // The frame written all over and a first tile drawn, so that
            // what every session has resident anyway is not counted
            // against the claim.
            std::memset(gdi.gdi()->primary_buffer, 0, size_t{gdi.gdi()->stride} * kFrameHeight);
            const Claim tile{16, Coding::Interleaved, 64, 64};
            drawClaim(gdi, tile);
            growLibraryDecoder(gdi, claim);
            std::optional<rdptest::AddressSpaceCap> cap;
            if (addressLimitRoom > 0) {
                cap.emplace(static_cast<size_t>(addressLimitRoom));
                if (!cap->held()) {
                    _exit(4);
                }
            }
            const int64_t before = rdptest::statusBytes("VmRSS:");
            out.drawn = drawClaim(gdi, claim) ? 1 : 0;
            out.keptBytes = rdptest::statusBytes("VmRSS:") - before;
            out.tileDrawnAfter = drawClaim(gdi, tile) ? 1 : 0;
        }
        const bool written = write(fds[1], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
        _exit(written ? 0 : 5);
    }
    close(fds[1]);
    Outcome out;
    const bool read = pid > 0 && ::read(fds[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
    close(fds[0]);
    int status = 0;
    if (pid > 0) {
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(read && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child ended without its report: "
        << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "exit " + std::to_string(WEXITSTATUS(status)));
    return out;
}

// Claims larger than any side of the frame: refused before anything is
// sized from them (FreeRDP's own handler draws the interleaved ones and
// keeps hundreds of MiB for the session), leaving the resident memory as it
// was, and the session draws on.
TEST(BitmapClaimMemory, ClaimLargerThanTheFrameIsRefusedAndKeepsNothing)
{
    std::vector<Claim> claims;
    for (const Coding coding : {Coding::Interleaved, Coding::Planar, Coding::Raw}) {
        for (const UINT32 bpp : {15u, 16u, 24u, 32u}) {
            if ((coding == Coding::Interleaved) == (bpp == 32)) {
                continue; // the depths of each coding
            }
            claims.push_back({bpp, coding, 65535, 1024});
            claims.push_back({bpp, coding, 1024, 65535});
        }
    }
    for (const Claim& claim : claims) {
        SCOPED_TRACE(nameOf(claim));
        const Outcome engine = inChild(claim, true);
        EXPECT_EQ(engine.drawn, 0);
        EXPECT_LE(engine.keptBytes, kSlack);
        EXPECT_EQ(engine.tileDrawnAfter, 1);
    }
}

// The engine's decode scratch that a compressed claim leaves for the
// session's later bitmaps: the claim in its own depth.
int64_t keptScratchBytes(const Claim& c)
{
    return c.coding == Coding::Raw ? 0 : int64_t{c.width} * c.height * ((c.bpp + 7) / 8);
}

// Claims a frame can show: drawn or refused as FreeRDP's own handler does,
// and what the engine keeps afterwards is within a frame's bytes and, but
// for the decode scratch it keeps for the session, never more than
// FreeRDP's handler keeps.
TEST(BitmapClaimMemory, FrameSizedClaimKeepsNoMoreThanTheLibrary)
{
    const std::vector<Claim> claims = {
        {16, Coding::Interleaved, 64, 64},
        {15, Coding::Interleaved, kFrameWidth, kFrameHeight},
        {16, Coding::Interleaved, kFrameWidth, kFrameHeight},
        {24, Coding::Interleaved, kFrameWidth, kFrameHeight},
        {32, Coding::Planar, kFrameWidth, kFrameHeight},
        {24, Coding::Raw, kFrameWidth, kFrameHeight},
    };
    for (const Claim& claim : claims) {
        SCOPED_TRACE(nameOf(claim));
        const Outcome engine = inChild(claim, true);
        const Outcome library = inChild(claim, false);
        EXPECT_EQ(engine.drawn, library.drawn);
        EXPECT_LE(engine.keptBytes, kFrameBytes);
        EXPECT_LE(engine.keptBytes, library.keptBytes + keptScratchBytes(claim) + kSlack)
            << "the library keeps " << library.keptBytes / kMiB << " MiB, the engine " << engine.keptBytes / kMiB;
        EXPECT_EQ(engine.tileDrawnAfter, 1);
    }
}

// Under an address-space limit (3 GB more than the process has mapped, as
// `ulimit -v` gives a small process) the largest claims are refused with the
// process alive; so is a claim the frame allows when its scratch cannot be
// had, and the session draws on.
TEST(BitmapClaimMemory, UnderAnAddressLimitTheClaimIsRefusedAndTheProcessLives)
{
    constexpr int64_t kThreeGb = 3000000 * int64_t{1024};
    const std::vector<Claim> largest = {
        {32, Coding::Planar, 65535, 16383},
        {24, Coding::Interleaved, 65535, 16383},
        {16, Coding::Interleaved, 65535, 65535},
    };
    for (const Claim& claim : largest) {
        SCOPED_TRACE(nameOf(claim));
        const Outcome engine = inChild(claim, true, kThreeGb);
        EXPECT_EQ(engine.drawn, 0);
        EXPECT_EQ(engine.tileDrawnAfter, 1);
    }
    // A frame-sized 24-bit bitmap needs more than 2 MiB of scratch.
    const Claim frameSized{24, Coding::Interleaved, kFrameWidth, kFrameHeight};
    SCOPED_TRACE(nameOf(frameSized) + " with 1 MiB of room");
    const Outcome engine = inChild(frameSized, true, kMiB);
    EXPECT_EQ(engine.drawn, 0);
    EXPECT_EQ(engine.tileDrawnAfter, 1);
}

} // namespace
