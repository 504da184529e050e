// The host's sound channel, as xrdp and Windows hosts use it: the engine
// loads FreeRDP's sound client with its silent device, which answers the
// host as a client that plays (the formats it takes, the training, a
// confirmation of each wave) and plays nothing. After every road through
// it the session goes on, and the program's end finds no memory of it left
// behind that is not listed, with its reason, in tests/lsan.supp: the
// leak checker of the AddressSanitizer build checks each road here at the
// program's exit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "cloud_host_session_fixture.h"
#include "engine/api/CalvoraEvents.h"
#include "peers/fake_cloud_host_sound.h"

using namespace std::chrono_literals;
using fakehost::kSoundChannel;
using fakehost::SoundPdu;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr uint16_t kVersionAskingQuality = 8;

std::vector<uint8_t> someAudio(size_t bytes)
{
    std::vector<uint8_t> audio(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        audio[i] = static_cast<uint8_t>(i * 7);
    }
    return audio;
}

class SoundChannelE2E : public CloudHostSessionFixture {
protected:
    SoundChannelE2E() : CloudHostSessionFixture("sound-channel-e2e", kWidth, kHeight) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CloudHostSessionFixture::SetUp());
        connectToDesktop();
    }

    void send(const std::vector<uint8_t>& pdu) { ASSERT_TRUE(host_.send(kSoundChannel, pdu)); }
    void send(const std::vector<std::vector<uint8_t>>& pdus)
    {
        for (const std::vector<uint8_t>& pdu : pdus) {
            ASSERT_NO_FATAL_FAILURE(send(pdu));
        }
    }

    // The client's PDU numbered `index` (from 0) on the sound channel, once
    // it has arrived; none when it does not come in time.
    std::optional<SoundPdu> clientPdu(size_t index)
    {
        if (!host_.waitForMessages(kSoundChannel, index + 1, 10s)) {
            return std::nullopt;
        }
        return fakehost::readSoundPdu(host_.receivedOn(kSoundChannel).at(index));
    }

    // The host's formats, and the client's answer: the formats it takes
    // (all of them: the silent device takes any) and, for a host of
    // version 6 or later, its Quality Mode. Returns the client's PDU count.
    size_t offerFormats(uint16_t version = kVersionAskingQuality)
    {
        send(fakehost::soundFormats(version));
        const std::optional<SoundPdu> formats = clientPdu(0);
        EXPECT_TRUE(formats && formats->type == fakehost::kSoundFormats) << "no client formats";
        if (formats) {
            EXPECT_EQ(formats->u16(14), fakehost::kSoundFormatCount) << "wNumberOfFormats";
        }
        if (version < 6) {
            return 1;
        }
        const std::optional<SoundPdu> quality = clientPdu(1);
        EXPECT_TRUE(quality && quality->type == fakehost::kSoundQualityMode) << "no quality mode";
        return 2;
    }

    // The two Wave Confirms the client sends for each wave: the first at
    // its arrival with the host's time stamp, the second once it is
    // played; both name the wave's block.
    void expectWaveConfirmed(size_t firstIndex, uint16_t timeStamp, uint8_t block)
    {
        for (size_t i = firstIndex; i < firstIndex + 2; ++i) {
            const std::optional<SoundPdu> confirm = clientPdu(i);
            ASSERT_TRUE(confirm) << "wave confirm " << i - firstIndex << " of block " << int(block) << " missing";
            EXPECT_EQ(confirm->type, fakehost::kSoundWaveConfirm);
            ASSERT_EQ(confirm->body.size(), 4u);
            EXPECT_EQ(confirm->body[2], block) << "cConfirmedBlockNo";
        }
        EXPECT_EQ(clientPdu(firstIndex)->u16(0), timeStamp);
    }

    // The session took the sound and went on: a picture the host paints
    // after it is shown, and the connection has reported no error.
    void expectSessionGoesOn(uint32_t colour)
    {
        ASSERT_TRUE(host_.waitForPainted(host_.paint(colour), 10s)) << "the client is gone";
        expectPicture(fakehost::solidPicture(colour), kWidth, kHeight);
        EXPECT_EQ(connection_->count(EVENT_HANDLE_CON_ERROR), 0);
        EXPECT_TRUE(host_.hasClient());
    }
};

TEST_F(SoundChannelE2E, FormatsTrainingWavesAndCloseAreAnsweredAndTheSessionGoesOn)
{
    size_t next = offerFormats();

    send(fakehost::soundTraining(0x1234, 1024));
    const std::optional<SoundPdu> training = clientPdu(next++);
    ASSERT_TRUE(training) << "no training confirm";
    EXPECT_EQ(training->type, fakehost::kSoundTraining);
    EXPECT_EQ(training->u16(0), 0x1234) << "wTimeStamp";
    EXPECT_EQ(training->u16(2), 1024) << "wPackSize";

    send(fakehost::soundWave(100, 0, 1, someAudio(1764)));
    ASSERT_NO_FATAL_FAILURE(expectWaveConfirmed(next, 100, 1));
    next += 2;
    send(fakehost::soundWave2(200, 1, 2, 123456, someAudio(882)));
    ASSERT_NO_FATAL_FAILURE(expectWaveConfirmed(next, 200, 2));
    next += 2;
    send(fakehost::soundClose());
    // Sound again after a close opens the device anew.
    send(fakehost::soundWave(300, 1, 3, someAudio(64)));
    ASSERT_NO_FATAL_FAILURE(expectWaveConfirmed(next, 300, 3));

    expectSessionGoesOn(0x405060);
}

// What xrdp's sound channel sends at a session's start: its formats at
// version 5 (no Quality Mode asked), its audio-input negotiation on the
// same channel (a type FreeRDP's client does not know and passes over),
// then, once the client has answered, a training of 1024 bytes.
TEST_F(SoundChannelE2E, XrdpsStartOfSoundIsAnsweredAndTheSessionGoesOn)
{
    constexpr uint8_t kXrdpRecordNegotiate = 39;
    size_t next = offerFormats(5);
    send(fakehost::soundMessage(kXrdpRecordNegotiate, std::vector<uint8_t>(12 + 2 * 18, 0)));
    send(fakehost::soundTraining(0x2345, 1024));
    const std::optional<SoundPdu> training = clientPdu(next++);
    ASSERT_TRUE(training) << "no training confirm";
    EXPECT_EQ(training->type, fakehost::kSoundTraining);
    EXPECT_EQ(training->u16(0), 0x2345) << "wTimeStamp";
    send(fakehost::soundClose());
    expectSessionGoesOn(0x304050);
    EXPECT_EQ(host_.receivedOn(kSoundChannel).size(), next) << "the client answered what it should pass over";
}

// A host that offers its formats and ends the session at once, as the
// user's close does right after an xrdp session has started its sound:
// the client may still hold the host's PDUs unread when it goes.
TEST_F(SoundChannelE2E, ASessionEndedRightAfterTheHostsFormatsLeavesNothingBehind)
{
    send(fakehost::soundFormats(kVersionAskingQuality));
    send(fakehost::soundTraining(1, 1024));
    connection_->stop();
    EXPECT_TRUE(host_.waitForNoClient(10s));
}

// A wave in a format the host never offered ends FreeRDP's sound client
// (its play thread stops at the first PDU it cannot take); the session
// goes on without sound, and the host's later sound PDUs stay unread.
TEST_F(SoundChannelE2E, AWaveInAFormatNeverOfferedEndsOnlyTheSound)
{
    const size_t answered = offerFormats();
    send(fakehost::soundWave(100, fakehost::kSoundFormatCount, 1, someAudio(64)));
    expectSessionGoesOn(0x506070);
    send(fakehost::soundTraining(7, 1024));
    send(fakehost::soundWave2(200, 0, 2, 0, someAudio(64)));
    expectSessionGoesOn(0x607080);
    EXPECT_EQ(host_.receivedOn(kSoundChannel).size(), answered) << "the sound client answered after its end";
}

} // namespace
