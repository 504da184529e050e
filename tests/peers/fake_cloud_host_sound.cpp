/*
 * Builds the sound-channel messages the host sends and reads the ones it receives. Every message
 * starts with the four-byte header from header(): type, pad byte and a u16 body size.
 * Little-endian fields follow, written with put8, put16 and put32. soundFormats, soundTraining,
 * soundWave, soundWave2 and soundClose each fix a body layout, and soundMessage wraps any body.
 * readSoundPdu splits a received message into type and body, checked against the size its header
 * gives.
 */
#include "peers/fake_cloud_host_sound.h"

namespace fakehost {
namespace {

constexpr uint16_t kWaveFormatPcm = 0x0001;

void put8(std::vector<uint8_t>& out, uint8_t v)
{
    out.push_back(v);
}

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Low half first: 44100 (0x0000AC44) is written 44 AC 00 00.
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}

// The header's body size is what follows the header in this message, or
// (Wave Info) in this message and the Wave after it.
std::vector<uint8_t> header(uint8_t type, size_t bodySize)
{
    std::vector<uint8_t> out;
    put8(out, type);
    put8(out, 0); // bPad
    put16(out, static_cast<uint16_t>(bodySize));
    return out;
}

void putPcmFormat(std::vector<uint8_t>& out, uint32_t samplesPerSecond)
{
    constexpr uint16_t kChannels = 2;
    constexpr uint16_t kBits = 16;
    // Four bytes per stereo 16-bit frame, so 44100 Hz gives 176400 bytes a second.
    constexpr uint16_t kBlockAlign = kChannels * kBits / 8;
    put16(out, kWaveFormatPcm);
    put16(out, kChannels);
    put32(out, samplesPerSecond);
    put32(out, samplesPerSecond * kBlockAlign); // nAvgBytesPerSec
    put16(out, kBlockAlign);
    put16(out, kBits);
    put16(out, 0); // cbSize: no extra data
}

} // namespace

std::vector<uint8_t> soundFormats(uint16_t version)
{
    // The fixed fields are 4+4+4+2+2+1+2+1 = 20 bytes and each PCM format is 2+2+4+4+2+2+2 = 18.
    // The header's size matches only while kSoundFormatCount equals the number of putPcmFormat
    // calls below.
    constexpr size_t kFixedBody = 20;
    constexpr size_t kFormatSize = 18;
    std::vector<uint8_t> out = header(kSoundFormats, kFixedBody + kSoundFormatCount * kFormatSize);
    put32(out, 0);                 // dwFlags
    put32(out, 0);                 // dwVolume
    put32(out, 0);                 // dwPitch
    put16(out, 0);                 // wDGramPort
    put16(out, kSoundFormatCount); // wNumberOfFormats
    put8(out, 0);                  // cLastBlockConfirmed
    put16(out, version);
    put8(out, 0); // bPad
    putPcmFormat(out, 44100);
    putPcmFormat(out, 22050);
    return out;
}

std::vector<uint8_t> soundTraining(uint16_t timeStamp, uint16_t packSize)
{
    constexpr size_t kFields = 4;
    // A packSize below the four field bytes yields a body of just those fields. Otherwise the body
    // is packSize bytes in all: packSize 1024 puts 1020 zero bytes after the fields.
    const size_t bodySize = packSize < kFields ? kFields : packSize;
    std::vector<uint8_t> out = header(kSoundTraining, bodySize);
    put16(out, timeStamp);
    put16(out, packSize);
    out.resize(out.size() + bodySize - kFields, 0);
    return out;
}

std::vector<std::vector<uint8_t>> soundWave(uint16_t timeStamp, uint16_t formatNo, uint8_t block,
                                            std::vector<uint8_t> audio)
{
    // Short audio is zero-filled to four bytes so the Info can carry them: two bytes of audio gain
    // two zeros.
    if (audio.size() < 4) {
        audio.resize(4, 0);
    }
    // The Wave Info's body (12 bytes, the audio's first four among them)
    // and the Wave's, whose first four bytes are padding the client fills
    // with those four: the header counts 8 + the whole audio.
    std::vector<uint8_t> info = header(kSoundWave, 8 + audio.size());
    put16(info, timeStamp);
    put16(info, formatNo);
    put8(info, block);
    info.insert(info.end(), 3, 0); // bPad
    info.insert(info.end(), audio.begin(), audio.begin() + 4);
    std::vector<uint8_t> wave(4, 0);
    wave.insert(wave.end(), audio.begin() + 4, audio.end());
    return {info, wave};
}

std::vector<uint8_t> soundWave2(uint16_t timeStamp, uint16_t formatNo, uint8_t block, uint32_t audioTimeStamp,
                                const std::vector<uint8_t>& audio)
{
    // The fixed fields before the audio are 2+2+1+3+4 = 12 bytes.
    std::vector<uint8_t> out = header(kSoundWave2, 12 + audio.size());
    put16(out, timeStamp);
    put16(out, formatNo);
    put8(out, block);
    out.insert(out.end(), 3, 0); // bPad
    put32(out, audioTimeStamp);
    out.insert(out.end(), audio.begin(), audio.end());
    return out;
}

std::vector<uint8_t> soundClose()
{
    return header(kSoundClose, 0);
}

std::vector<uint8_t> soundMessage(uint8_t type, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> out = header(type, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

uint16_t SoundPdu::u16(size_t offset) const
{
    // A field past the body reads as 0, so callers cannot tell a missing field from a zero one.
    if (offset + 2 > body.size()) {
        return 0;
    }
    return static_cast<uint16_t>(body[offset] | (body[offset + 1] << 8));
}

std::optional<SoundPdu> readSoundPdu(const std::vector<uint8_t>& message)
{
    constexpr size_t kHeader = 4;
    if (message.size() < kHeader) {
        return std::nullopt;
    }
    // Bytes beyond the stated size are left out of the body. A message shorter than its header
    // claims gives nullopt, and a bare four-byte header with size 0 gives an empty body.
    const size_t bodySize = static_cast<size_t>(message[2] | (message[3] << 8));
    if (message.size() - kHeader < bodySize) {
        return std::nullopt;
    }
    SoundPdu pdu;
    pdu.type = message[0];
    pdu.body.assign(message.begin() + kHeader, message.begin() + kHeader + bodySize);
    return pdu;
}

} // namespace fakehost
