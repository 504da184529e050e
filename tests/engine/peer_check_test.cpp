// The peer check against the fake platform's independent server side, and
// hand-computed vectors for the scrambler, the crypt table and the hash.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>

#include "build_settings.h"
#include "engine/net/PeerCheck.h"
#include "engine/net/ProtocolConstants.h"
#include "engine_test_support.h"
#include "peers/platform_listener.h"
#include "peers/platform_peer_check.h"

using peers::Bytes;
using peers::PeerConnection;
using peers::PeerEncoder;
using peers::PlatformListener;

namespace {

// True only when the build's peer key, crypt seed and both hash constants are the ones the
// hand-computed vectors below were worked out from; the vector tests skip otherwise.
bool defaultConstants()
{
    return std::strcmp(build_settings::QEV_ENGINE_PEER_KEY, "PtYgjmUh+Bel31iEl2hpChYgCfrL1spNxnyVmih") == 0 &&
           std::strcmp(build_settings::QEV_ENGINE_CRYPT_SEED, "0x00100001") == 0 &&
           std::strcmp(build_settings::QEV_ENGINE_HASH_C, "1") == 0 &&
           std::strcmp(build_settings::QEV_ENGINE_HASH_D, "2") == 0;
}

// Runs the engine's peer check against a fake server script.
int verifyAgainst(std::function<void(PeerConnection&)> script, Bytes* arrived = nullptr)
{
    // The fake server runs the script on the connection it accepts, so the engine's side and the
    // fake's side are checked against each other.
    PlatformListener server(std::move(script));
    const int fd = connectLoopback(server.port());
    EXPECT_GE(fd, 0);
    const int rc = tcp_sec_verify(fd);
    // Half-closing the write side gives the fake's reads an end of stream, so a script that reads
    // past the engine's last block returns and the wait below can finish.
    shutdown(fd, SHUT_WR);
    EXPECT_TRUE(server.waitForFinished(1));
    close(fd);
    // Only the bytes of the first accepted connection are handed back; at() throws if the server
    // saw none.
    if (arrived) {
        *arrived = server.received().at(0);
    }
    return rc;
}

} // namespace

TEST(PeerCheck, PassesTheFakeServersCheck)
{
    peers::PeerCheckOutcome outcome = peers::PeerCheckOutcome::NoRequest;
    Bytes arrived;
    EXPECT_EQ(verifyAgainst([&](PeerConnection& c) { outcome = peers::servePeerCheck(c); }, &arrived), PEER_CHECK_OK);
    EXPECT_EQ(outcome, peers::PeerCheckOutcome::Passed);
    // Each block is 64 bytes: the request is "cloudreq" plus 56 zeros, and the reply is
    // "cloudrep", 12 answer bytes at 72 to 83 that vary with the challenge and are left unchecked,
    // then 44 zeros (8 + 12 + 44 = 64).
    ASSERT_EQ(arrived.size(), 128u); // two raw blocks, no length field in front of either
    EXPECT_EQ(Bytes(arrived.begin(), arrived.begin() + 8), peers::bytesOf("cloudreq"));
    EXPECT_EQ(Bytes(arrived.begin() + 8, arrived.begin() + 64), Bytes(56, 0));
    EXPECT_EQ(Bytes(arrived.begin() + 64, arrived.begin() + 72), peers::bytesOf("cloudrep"));
    EXPECT_EQ(Bytes(arrived.begin() + 84, arrived.end()), Bytes(44, 0));
}

TEST(PeerCheck, PassesForManyChallenges)
{
    // All-zero, all-ones and mixed bytes; each answer must still satisfy the fake's independent
    // check.
    for (const std::array<uint8_t, 4> challenge :
         {std::array<uint8_t, 4>{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, {0x01, 0x80, 0x7F, 0xFE}}) {
        peers::PeerCheckOutcome outcome = peers::PeerCheckOutcome::NoRequest;
        EXPECT_EQ(verifyAgainst([&](PeerConnection& c) { outcome = peers::servePeerCheck(c, challenge); }),
                  PEER_CHECK_OK);
        EXPECT_EQ(outcome, peers::PeerCheckOutcome::Passed);
    }
}

TEST(PeerCheck, AnswerMatchesTheHandComputedVector)
{
    if (!defaultConstants()) {
        GTEST_SKIP() << "vector computed for the default peer-check constants";
    }
    uint8_t block[64];
    const uint8_t challenge[4] = {0x12, 0x34, 0x56, 0x78};
    peer_check_answer(challenge, block);
    // unscrambled e8 9b a3 17: A = 0xa3e8, B = 0x179b, A + B = 0xbb83,
    // scrambled 79 14 f5 6f.
    const Bytes expected = PeerEncoder()
                               .fixedText("cloudrep", 8)
                               .raw({0x79, 0x14, 0xF5, 0x6F})
                               .u32(0xF6214734)
                               .u32(0x5D809981)
                               .fixedText("", 44)
                               .body();
    // The whole block is compared: 8 + 4 + 4 + 4 + 44 = 64 bytes.
    EXPECT_EQ(Bytes(block, block + 64), expected);
}

// One server script with the trace name and the return code tcp_sec_verify must give for it.
struct BadChallengeCase {
    const char* name;
    std::function<void(PeerConnection&)> script;
    int expected;
};

TEST(PeerCheck, FailuresGiveTheirCodes)
{
    const std::array<uint8_t, 4> challenge = {1, 2, 3, 4};
    const BadChallengeCase cases[] = {
        {"challenge of 13 bytes",
         [&](PeerConnection& c) {
             // Every script first takes the engine's 64-byte "cloudreq" block so that the engine
             // moves on to reading the challenge.
             c.readRaw(64);
             // A wrongly sized challenge frame is refused with the bad-challenge code, not read as
             // a closed connection.
             c.send(peers::challengeFrame(challenge, 13));
         },
         PEER_CHECK_BAD_CHALLENGE},
        {"challenge of 15 bytes",
         [&](PeerConnection& c) {
             c.readRaw(64);
             c.send(peers::challengeFrame(challenge, 15));
         },
         PEER_CHECK_BAD_CHALLENGE},
        {"close after cloudreq",
         [](PeerConnection& c) {
             c.readRaw(64);
             c.close();
         },
         PEER_CHECK_CLOSED},
        {"close inside the challenge",
         [&](PeerConnection& c) {
             c.readRaw(64);
             Bytes f = peers::challengeFrame(challenge);
             // Nine bytes and then a close: the stream ends inside the frame, which counts as
             // closed rather than as a bad challenge.
             f.resize(9);
             c.send(f);
             c.close();
         },
         PEER_CHECK_CLOSED},
        {"challenge sent slowly",
         [&](PeerConnection& c) {
             c.readRaw(64);
             // The frame comes in pieces of 2, so the engine has to gather it over several reads;
             // the second readRaw takes the reply so that the check can finish.
             c.sendSlowly(peers::challengeFrame(challenge), 2);
             c.readRaw(64);
         },
         PEER_CHECK_OK},
    };
    for (const BadChallengeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verifyAgainst(c.script), c.expected);
    }
}

TEST(PeerCheck, ReceiveErrorGivesTwo)
{
    PlatformListener server([](PeerConnection& c) {
        c.readRaw(64);
        c.readRaw(1, 1000); // stays silent until the client gives up
    });
    const int fd = connectLoopback(server.port());
    // 0 s plus 200000 µs is 200 ms, well inside the server's 1000 wait, so the engine's receive
    // times out first.
    struct timeval tv = {0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    EXPECT_EQ(tcp_sec_verify(fd), PEER_CHECK_RECV_ERROR); // the silent server times it out
    close(fd);
}

TEST(PeerCheck, SendFailureGivesFour)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // With the other end already closed, the engine's first send of "cloudreq" fails before
    // anything is read.
    close(fds[1]);
    EXPECT_EQ(tcp_sec_verify(fds[0]), PEER_CHECK_SEND_FAILED);
    close(fds[0]);
}

TEST(Scrambler, HandComputedVector)
{
    if (!defaultConstants()) {
        GTEST_SKIP() << "vector computed for the default key";
    }
    // Key "PtYgjm...": P = 0x50 toggles bits 0 and 2, t = 0x74 bits 4 and 6,
    // Y = 0x59 bits 1 and 3, g = 0x67 bits 7 and 4, j = 0x6A bits 2 and 5,
    // m = 0x6D bit 5 only (both indices 5); then the byte is complemented.
    uint8_t bytes[40] = {};
    // Zero input makes each output byte just the key's toggles followed by the complement, which
    // is what the comment above works out.
    __encrypt(bytes, sizeof(bytes));
    EXPECT_EQ(Bytes(bytes, bytes + 6), Bytes({0xFA, 0xAF, 0xF5, 0x6F, 0xDB, 0xDF}));
    EXPECT_EQ(bytes[39], 0xFA); // the key index wraps after 39 bytes
}

TEST(Scrambler, AgreesWithTheFakeAndIsItsOwnInverse)
{
    uint8_t original[100];
    for (size_t i = 0; i < sizeof(original); ++i) {
        // The product wraps in uint8_t, so for example i = 40 gives 280 - 256 = 24.
        original[i] = static_cast<uint8_t>(i * 7);
    }
    uint8_t engine[100];
    uint8_t fake[100];
    std::memcpy(engine, original, sizeof(engine));
    std::memcpy(fake, original, sizeof(fake));
    __encrypt(engine, sizeof(engine));
    peers::peerScramble(fake, sizeof(fake));
    EXPECT_EQ(Bytes(engine, engine + 100), Bytes(fake, fake + 100));
    // Each call starts again at the key's first character.
    __decrypt(engine, 50);
    __decrypt(engine + 50, 50);
    EXPECT_EQ(Bytes(engine, engine + 50), Bytes(original, original + 50));
    // The key wraps after 39 bytes, so byte 50 was scrambled at key index 50 mod 39 = 11; the
    // second call starts again at 0 and leaves that half different from the original.
    EXPECT_NE(Bytes(engine + 50, engine + 100), Bytes(original + 50, original + 100));
}

TEST(CryptTable, HandComputedWordsAndHash)
{
    if (!defaultConstants()) {
        GTEST_SKIP() << "vector computed for the default constants";
    }
    const uint32_t* t = CryptTable();
    EXPECT_EQ(t[0], 0x55C636E2u);
    EXPECT_EQ(t[256], 0x76F8C1B1u);
    EXPECT_EQ(t[1279], 0x7303286Cu);
    const uint8_t text[] = {'c', 'l', 'o', 'u', 'd', 'r', 'e', 'q'};
    EXPECT_EQ(HashBuffer(text, 8, 0), 0x55F736CCu);
    // With a non-zero third argument only agreement with the fake is checked, not a hand-computed
    // value.
    EXPECT_EQ(HashBuffer(text, 8, 3), peers::peerHash(text, 8, 3));
    // With no bytes to mix in, the hash returns its starting seed unchanged.
    EXPECT_EQ(HashBuffer(text, 0, 0), static_cast<uint32_t>(protocol::kHashSeed1));
}
