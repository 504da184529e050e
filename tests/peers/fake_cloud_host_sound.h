// The host's end of the static sound channel ("rdpsnd", MS-RDPEA): the
// PDUs a host sends to play sound on its client, as bytes for
// FakeCloudHost::send on kSoundChannel, and the reading of what the client
// answers. The host offers the two formats xrdp offers (16-bit stereo PCM
// at 44.1 and 22.05 kHz), so that its Formats PDU is byte for byte as long
// as xrdp's.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace fakehost {

constexpr const char* kSoundChannel = "rdpsnd";

// The message types of the sound channel's header.
enum SoundMessage : uint8_t {
    kSoundClose = 0x01,
    kSoundWave = 0x02,
    kSoundWaveConfirm = 0x05,
    kSoundTraining = 0x06,
    kSoundFormats = 0x07,
    kSoundQualityMode = 0x0C,
    kSoundWave2 = 0x0D,
};

// The number of formats soundFormats offers.
constexpr uint16_t kSoundFormatCount = 2;

// Server Audio Formats and Version: the formats the host can send, and the
// protocol version it speaks (6 and up ask the client for a Quality Mode).
std::vector<uint8_t> soundFormats(uint16_t version);
// Training: the client confirms it with the same time stamp and size. Its
// body is packSize bytes long (at least its two fields), as xrdp sends it.
std::vector<uint8_t> soundTraining(uint16_t timeStamp, uint16_t packSize);
// Wave Info and the Wave that follows it (two channel messages): audio in
// the format numbered formatNo of soundFormats' list, as block `block`.
// The Wave Info carries the audio's first four bytes: shorter audio is
// padded with zeros to four.
std::vector<std::vector<uint8_t>> soundWave(uint16_t timeStamp, uint16_t formatNo, uint8_t block,
                                            std::vector<uint8_t> audio);
// Wave2: the audio in one message, with the host's audio time stamp.
std::vector<uint8_t> soundWave2(uint16_t timeStamp, uint16_t formatNo, uint8_t block, uint32_t audioTimeStamp,
                                const std::vector<uint8_t>& audio);
// Close: the host stops playing.
std::vector<uint8_t> soundClose();
// Any other message: the header of that type, then the body.
std::vector<uint8_t> soundMessage(uint8_t type, const std::vector<uint8_t>& body);

// One PDU of the client as its header and body give it; none when the
// message is shorter than its header or than the size the header names.
struct SoundPdu {
    uint8_t type = 0;
    std::vector<uint8_t> body;
    // The little-endian 16-bit field at offset in the body; 0 past its end.
    uint16_t u16(size_t offset) const;
};
std::optional<SoundPdu> readSoundPdu(const std::vector<uint8_t>& message);

} // namespace fakehost
