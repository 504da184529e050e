// The one-frame send slots: waiting for a busy slot, publishing a frame to
// the loop thread, and whole frames under concurrent builders.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/api/CalvoraApi.h"
#include "engine/core/RdpClientObject.h"
#include "engine/net/SendSlot.h"
#include "engine_test_support.h"
#include "peers/platform_codec.h"

using peers::Bytes;
using peers::PeerEncoder;

namespace {

// Each test gets its own record from a new handle. As the first test shows, both slots of a new
// record start free.
RdpClientObject* newRecord()
{
    apiOnInitLib();
    return apiGetRdpClientObject(apiCreateNewRdpClientSettingById());
}

} // namespace

TEST(SendSlot, FreeSlotAnswersAtOnceBusyOneAfterTwentyNineWaits)
{
    RdpClientObject* r = newRecord();
    // With one-second steps, answering within half a second means no wait.
    auto start = std::chrono::steady_clock::now();
    // isinsending reports on the agent slot and isinsendingcld on the cloud slot. A return of 0
    // means free.
    EXPECT_EQ(isinsending(r, 1000), 0);
    EXPECT_EQ(isinsendingcld(r, 1000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

    r->GInSending = 1;
    start = std::chrono::steady_clock::now();
    // With GInSending held at 1 and 20 ms steps, the wait gives up after 29 steps (at least 580
    // ms) and returns 1.
    EXPECT_EQ(isinsending(r, 20), 1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(29 * 20));
    // 30 * 20 * 5 = 3000 ms, which is five times a full 30-step wait.
    EXPECT_LT(took, std::chrono::milliseconds(30 * 20 * 5)); // bounded, with room for a busy machine
}

TEST(SendSlot, BuilderWaitsForTheLoopToFreeTheSlot)
{
    RdpClientObject* r = newRecord();
    r->GInSendingCld = 1;
    // This thread stands in for the send loop and frees the cloud slot after 100 ms. Until then,
    // queue_slot_frame keeps waiting in 20 ms steps.
    std::thread loop([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r->GInSendingCld = 0;
    });
    const Bytes frame = PeerEncoder().u16(31).u32(7).frame();
    EXPECT_EQ(queue_slot_frame(r, SendSlot::Cloud, frame.data(), frame.size(), 20), 0);
    loop.join();
    // After queuing, the slot is busy again and GSndLenCld holds the whole frame length, header
    // included.
    EXPECT_EQ(r->GInSendingCld.load(), 1);
    EXPECT_EQ(r->GSndLenCld.load(), static_cast<int32_t>(frame.size()));
}

TEST(SendSlot, BusySlotDropsTheFrame)
{
    RdpClientObject* r = newRecord();
    r->GInSending = 1;
    const Bytes frame = PeerEncoder().u16(194).str("u").frame();
    // With one step of waiting on a busy slot, the call returns kSlotBusy and GSndLen stays 0, so
    // the frame is dropped rather than queued.
    EXPECT_EQ(queue_slot_frame(r, SendSlot::Agent, frame.data(), frame.size(), 1), kSlotBusy);
    EXPECT_EQ(r->GSndLen.load(), 0);
}

TEST(SendSlot, FrameLongerThanTheSlotIsRefused)
{
    RdpClientObject* r = newRecord();
    // Each frame adds a 4-byte length to its body. 4093 + 4 is one byte too many for the slot,
    // while 4092 + 4 = 4096 fits.
    const Bytes frame = PeerEncoder().raw(Bytes(4093, 1)).frame(); // 4097 bytes
    EXPECT_EQ(queue_slot_frame(r, SendSlot::Agent, frame.data(), frame.size(), 1), kSlotBusy);
    const Bytes fits = PeerEncoder().raw(Bytes(4092, 1)).frame();
    EXPECT_EQ(queue_slot_frame(r, SendSlot::Agent, fits.data(), fits.size(), 1), 0);
}

TEST(SendSlot, LoopSendsThePendingFrameAndFreesTheSlot)
{
    RdpClientObject* r = newRecord();
    SocketPair pair;
    // With nothing queued, the call returns SLOT_IDLE and writes nothing.
    EXPECT_EQ(send_pending_slot(r, SendSlot::Cloud, pair.a), SLOT_IDLE);
    const Bytes frame = PeerEncoder().u16(70).u64(5).u32(5).u32(3).frame();
    ASSERT_EQ(queue_slot_frame(r, SendSlot::Cloud, frame.data(), frame.size(), 1), 0);
    // Sending writes the frame to the socket and clears GInSendingCld in the same call.
    EXPECT_EQ(send_pending_slot(r, SendSlot::Cloud, pair.a), SLOT_SENT);
    EXPECT_EQ(r->GInSendingCld.load(), 0);
    Bytes got(frame.size());
    ASSERT_EQ(recv(pair.b, got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, frame);

    ASSERT_EQ(queue_slot_frame(r, SendSlot::Cloud, frame.data(), frame.size(), 1), 0);
    pair.closeB();
    // When the peer is gone the send fails, but the slot is still freed, so later frames are not
    // blocked behind it.
    EXPECT_EQ(send_pending_slot(r, SendSlot::Cloud, pair.a), SLOT_SEND_FAILED);
    EXPECT_EQ(r->GInSendingCld.load(), 0);
}

// The agent slot carries the logon frame with its passwords: once sent, or
// dropped by a failed send, none of its bytes stay in the record.
TEST(SendSlot, SentFrameLeavesNoBytesInTheSlot)
{
    RdpClientObject* r = newRecord();
    SocketPair pair;
    const Bytes frame = PeerEncoder().u16(286).raw(Bytes(40, 'p')).frame();
    // The whole RDP_SNDBUF_SIZE agent buffer is compared, not just the frame's length.
    const Bytes zeros(RDP_SNDBUF_SIZE, 0);

    ASSERT_EQ(queue_slot_frame(r, SendSlot::Agent, frame.data(), frame.size(), 1), 0);
    EXPECT_EQ(send_pending_slot(r, SendSlot::Agent, pair.a), SLOT_SENT);
    EXPECT_EQ(Bytes(r->GSndBuf, r->GSndBuf + RDP_SNDBUF_SIZE), zeros);

    ASSERT_EQ(queue_slot_frame(r, SendSlot::Agent, frame.data(), frame.size(), 1), 0);
    pair.closeB();
    EXPECT_EQ(send_pending_slot(r, SendSlot::Agent, pair.a), SLOT_SEND_FAILED);
    EXPECT_EQ(Bytes(r->GSndBuf, r->GSndBuf + RDP_SNDBUF_SIZE), zeros);
}

// Many builders and direct senders on one agent socket: every frame that
// arrives is whole, and every queued one arrives.
TEST(SendSlot, ConcurrentBuildersAndDirectSendsNeverInterleave)
{
    RdpClientObject* r = newRecord();
    SocketPair pair;
    std::atomic<bool> stop{false};
    std::atomic<int> queued{0};
    std::thread loop([&] {
        // After stop, the loop keeps draining while a frame is still pending, so no accepted frame
        // is left unsent.
        while (!stop || r->GInSending.load() == 1) {
            send_pending_slot(r, SendSlot::Agent, pair.a);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> builders;
    for (int t = 0; t < 4; ++t) {
        builders.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const Bytes frame = PeerEncoder().u16(194).str(std::string(100 + t, char('a' + t))).frame();
                // Only frames the slot accepted are counted, since one step on a busy slot drops
                // the frame.
                if (queue_slot_frame(r, SendSlot::Agent, frame.data(), frame.size(), 1) == 0) {
                    ++queued;
                }
            }
        });
    }
    int direct = 0;
    std::thread logoff([&] {
        for (int i = 0; i < 25; ++i) {
            // send_agent_frame writes straight to the socket, outside the slot. Its 2-byte
            // command, 4-byte value and 20-byte fixed text make the 26-byte body checked below.
            const Bytes frame = PeerEncoder().u16(268).u32(0).fixedText("user", 20).frame();
            if (send_agent_frame(r, pair.a, frame.data(), frame.size()) == 0) {
                ++direct;
            }
        }
    });
    int frames = 0;
    std::thread reader([&] {
        for (;;) {
            uint8_t header[4];
            // A short read means end of stream, which arrives from shutdown once every sender has
            // finished.
            if (recv(pair.b, header, 4, MSG_WAITALL) != 4) {
                return;
            }
            const uint32_t n = peers::PeerDecoder(Bytes(header, header + 4)).u32();
            Bytes body(n);
            ASSERT_EQ(recv(pair.b, body.data(), n, MSG_WAITALL), static_cast<ssize_t>(n));
            peers::PeerDecoder d(body);
            const uint16_t cmd = d.u16();
            if (cmd == 194) {
                const std::string s = d.str();
                ASSERT_FALSE(s.empty());
                // Each builder's string is one repeated letter, so a mixed string would mean two
                // frames' bytes interleaved on the socket.
                ASSERT_EQ(s, std::string(s.size(), s[0]));
            } else {
                ASSERT_EQ(cmd, 268);
                ASSERT_EQ(n, 26u);
            }
            ++frames;
        }
    });
    for (std::thread& b : builders) {
        b.join();
    }
    logoff.join();
    stop = true;
    loop.join();
    // The shutdown comes only after the loop has joined, so the reader reaches end of stream just
    // after the last frame.
    shutdown(pair.a, SHUT_WR);
    reader.join();
    EXPECT_GT(queued.load(), 0);
    // Every frame accepted by either path arrives exactly once and whole.
    EXPECT_EQ(frames, queued.load() + direct);
}
