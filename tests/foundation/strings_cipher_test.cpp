/*
 * Checks NavStringUtils' AES-CBC cipher with padding and Base64 text against fixed vectors,
 * together with StringUtils' HMAC-SHA256 and the hex SHA-256 and MD5 digests. Every cipher test
 * runs under one 16-byte key and IV and changes one input at a time. Raw one-block ciphers pin
 * down how leniently decoding strips padding. Other cases cover wrapped Base64, wrong keys and
 * IVs, and broken ciphertexts: a bad IV or bad text gives an empty string, while a wrong key gives
 * garbled text. The tests share only constant tables and a helper that turns Base64 digests into
 * hex.
 */
#include "foundation/strings/NavStringUtils.h"
#include "foundation/strings/StringUtils.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <string>

namespace {

// Exactly 16 bytes, the AES block size; the key tests below show other key lengths are zero-filled
// or cut to this size.
const std::string kKey = "qevTestKey-16byt";
// The IV must be exactly 16 bytes: the 15- and 17-byte IVs further down both give an empty result.
const std::string kIv = "qevTestIv--16byt";

// Each vector is used both ways: encoding plain must give base64Cipher, and decoding base64Cipher
// must give plain.
struct Vector {
    const char* plain;
    const char* base64Cipher;
};

// Made with the openssl command line tool under kKey and kIv
// (tests/foundation/data/make_aes_vectors.sh), not with our own code.
const Vector kPaddedVectors[] = {
    {"", "O/dGjUVCO2Zi3UsQB3ukjg=="},
    {"fifteen bytes!!", "DD5TWvAxzzuidtpsNGVEvA=="},
    {"sixteen bytes!!!", "Tw2HkAEVe0XvWki2QejMy+S9q21ROvsA8l5IsXbd36U="},
    {"seventeen bytes!!", "sDcURkaK2NJaacawddociqgwQdCjgHVE+db3Irjbp68="},
    {"中文密码测试", "oIqxMtkLTgNg8CWq5J+oIjgp1SpLnRGdr8KP9/zUw9E="},
    {"{\"k_devid\":\"ab12\"}", "QK2l4cF39eNT/eooEdCm2r5DQpuyLkU+u1LHgggokwE="},
};

// One block enciphered without padding (openssl -nopad): its deciphered
// last byte is what the lenient unpadding looks at.
struct RawBlock {
    // Shown only in the failure trace; the test never passes it to the code.
    const char* plainHex;
    const char* base64Cipher;
    // Compared as a C string, so it can hold no zero byte.
    const char* expected;
};

// Each cipher is 24 Base64 characters, one 16-byte block. The deciphered last byte n therefore
// picks the case: 1 to 16 removes n bytes, and any other value removes nothing.
const RawBlock kRawBlocks[] = {
    // 0 removes nothing; the text then ends at that zero byte.
    {"4142434445464748494a4b4c4d4e4f00", "wQ2Wl9UuicvPhAbEAHlvCA==", "ABCDEFGHIJKLMNO"},
    // 17 and 255 are no padding values: nothing is removed.
    {"4142434445464748494a4b4c4d4e4f11", "oeE+VJiBUup6wI7yFvEJWg==", "ABCDEFGHIJKLMNO\x11"},
    {"4142434445464748494a4b4c4d4e4fff", "H0pMWZeVNhhKqMvDUfw1SA==", "ABCDEFGHIJKLMNO\xff"},
    // 16 removes the whole block.
    {"4142434445464748494a4b4c4d4e4f10", "ikI9i7YVpvCO3tH9cjLa7Q==", ""},
    // The pad bytes are not compared with n: "XY\x03" goes as a whole.
    {"4142434445464748494a4b4c4d585903", "TAa5E2z9+eevXt/TnhB+Lg==", "ABCDEFGHIJKLM"},
    {"4142434445464748494a4b4c4d4e4f01", "bRqd028ei0zRosUJWUultQ==", "ABCDEFGHIJKLMNO"},
};

// Turns a Base64 digest back into bytes and writes them as lowercase hex, so it can be compared
// with hex reference values.
std::string hexOfBase64(const std::string& base64)
{
    return QByteArray::fromBase64(QByteArray::fromStdString(base64)).toHex().toStdString();
}

} // namespace

// Both encoder entry points must give identical text for every vector.
TEST(AesCipher, EncodeMatchesOpensslVectors)
{
    for (const Vector& v : kPaddedVectors) {
        // Labels any failure with the plaintext, since the loop otherwise gives no hint of which
        // vector failed.
        SCOPED_TRACE(v.plain);
        EXPECT_EQ(NavStringUtils::aesCBCPKCS5PADDINGEncode(v.plain, kKey, kIv), v.base64Cipher);
        EXPECT_EQ(NavStringUtils::aesCBCPKCS5PADDINGEncode2Byte(v.plain, kKey, kIv), v.base64Cipher);
    }
}

TEST(AesCipher, DecodeMatchesOpensslVectors)
{
    for (const Vector& v : kPaddedVectors) {
        SCOPED_TRACE(v.plain);
        EXPECT_EQ(NavStringUtils::aesCBCPKCS5PADDINGDecode(v.base64Cipher, kKey, kIv), v.plain);
    }
}

// Padding adds 1 to 16 bytes, so n plain bytes give 16*(n/16+1) cipher bytes, and b cipher bytes
// give 4*ceil(b/3) Base64 characters. For example, 31 bytes become 32 cipher bytes and 44
// characters, and 32 bytes become 48 cipher bytes and 64 characters.
TEST(AesCipher, EncodedLengthFollowsPadding)
{
    // 0 and 15 bytes fill one block (24 Base64 characters), 16 and 17 two (44).
    const std::pair<std::size_t, std::size_t> lengths[] = {{0, 24}, {15, 24}, {16, 44}, {17, 44}, {31, 44}, {32, 64}};
    for (const auto& [plainLength, base64Length] : lengths) {
        SCOPED_TRACE(plainLength);
        const std::string plain(plainLength, 'p');
        const std::string cipher = NavStringUtils::aesCBCPKCS5PADDINGEncode(plain, kKey, kIv);
        EXPECT_EQ(cipher.size(), base64Length);
        // Each length also has to survive the round trip.
        EXPECT_EQ(NavStringUtils::aesCBCPKCS5PADDINGDecode(cipher, kKey, kIv), plain);
    }
}

TEST(AesCipher, DecodeRemovesPaddingLeniently)
{
    for (const RawBlock& b : kRawBlocks) {
        SCOPED_TRACE(b.plainHex);
        EXPECT_EQ(NavStringUtils::aesCBCPKCS5PADDINGDecode(b.base64Cipher, kKey, kIv), b.expected);
    }
}

// The wrapped text is the sixteen-byte vector's cipher with "\n", "\r\n" and a space inserted;
// decoding must skip them, not stop at them.
TEST(AesCipher, DecodeSkipsForeignCharactersInBase64)
{
    // Stored files may carry line breaks and blanks inside the Base64 text.
    const std::string wrapped = "Tw2HkAEVe0Xv\nWki2QejMy+S9\r\n q21ROvsA8l5IsXbd36U=";
    EXPECT_EQ(NavStringUtils::aesCBCPKCS5PADDINGDecode(wrapped, kKey, kIv), "sixteen bytes!!!");
}

TEST(AesCipher, WrongKeyOrIvGivesGarbledTextNotAFailure)
{
    for (const Vector& v : kPaddedVectors) {
        SCOPED_TRACE(v.plain);
        const std::string wrongKey = NavStringUtils::aesCBCPKCS5PADDINGDecode(v.base64Cipher, "WRONG-key-16byte", kIv);
        EXPECT_NE(wrongKey, v.plain);
        // No vector's cipher is longer than two blocks (32 bytes), and unpadding can only shorten
        // the output. This holds even when the garbled last byte looks like padding.
        EXPECT_LE(wrongKey.size(), 32u);
    }
    // A wrong IV garbles only the first block.
    const std::string wrongIv =
        NavStringUtils::aesCBCPKCS5PADDINGDecode(kPaddedVectors[3].base64Cipher, kKey, "WRONG-iv-16bytes");
    // In CBC mode the IV is mixed only into the first deciphered block, so the second block and
    // its padding still come out right.
    EXPECT_NE(wrongIv, kPaddedVectors[3].plain);
}

TEST(AesCipher, IvOfWrongLengthGivesEmptyText)
{
    // The last IV is 16 bytes long, but it has a zero byte after 9 characters; since arguments end
    // there, it counts as 9 bytes and fails like the others.
    const std::string ivs[] = {"", "qevTestIv--16by", "qevTestIv--16byt!", std::string("qevTestIv\0-16byt", 16)};
    for (const std::string& iv : ivs) {
        SCOPED_TRACE(iv.size());
        EXPECT_EQ(NavStringUtils::aesCBCPKCS5PADDINGEncode("secret", kKey, iv), "");
        // The vector is a valid one-block cipher, so only the IV can make this fail.
        EXPECT_EQ(NavStringUtils::aesCBCPKCS5PADDINGDecode(kPaddedVectors[1].base64Cipher, kKey, iv), "");
    }
}

TEST(AesCipher, KeyOfWrongLengthIsZeroFilledOrCut)
{
    // openssl vectors: a 15-byte key acts as the key with a zero byte added,
    // a longer key as its first 16 bytes. Nothing past the key is read.
    EXPECT_EQ(NavStringUtils::aesCBCPKCS5PADDINGEncode("hello", "short-key-15byt", kIv), "LJNt+OU4aomy33ZB9vzvqA==");
    // A 3-byte key is also accepted; it gets zero-filled to 16 bytes.
    EXPECT_EQ(NavStringUtils::aesCBCPKCS5PADDINGEncode("hello", "abc", kIv), "A55fi0y3Q3Q6Dd3yEfi1Eg==");
    EXPECT_EQ(NavStringUtils::aesCBCPKCS5PADDINGEncode("hello", kKey + "-and-more", kIv), "iWltilDWyJgelnVoAP9Gnw==");
    EXPECT_EQ(NavStringUtils::aesCBCPKCS5PADDINGDecode("LJNt+OU4aomy33ZB9vzvqA==", "short-key-15byt", kIv), "hello");
    // An empty key is not rejected: the cipher is one block and decodes back under the same empty
    // key.
    const std::string emptyKeyCipher = NavStringUtils::aesCBCPKCS5PADDINGEncode("hello", "", kIv);
    EXPECT_EQ(emptyKeyCipher.size(), 24u);
    EXPECT_EQ(NavStringUtils::aesCBCPKCS5PADDINGDecode(emptyKeyCipher, "", kIv), "hello");
}

TEST(AesCipher, BadCipherTextsGiveEmptyText)
{
    // Empty, padding only, not Base64, "AAAA" (3 bytes, less than a block), and the first vector's
    // cipher with "AA" in place of "==", which gives 18 bytes and so no whole number of blocks.
    const std::string texts[] = {"", "====", "not base64 at all!", "AAAA", "O/dGjUVCO2Zi3UsQB3ukjgAA"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(NavStringUtils::aesCBCPKCS5PADDINGDecode(text, kKey, kIv), "");
    }
}

TEST(AesCipher, ArgumentsEndAtTheirFirstZeroByte)
{
    // The plaintext is 20 bytes, but encoding stops at the zero byte, so the result equals the
    // 15-byte vector's cipher.
    const std::string plain("fifteen bytes!!\0tail", 20);
    EXPECT_EQ(NavStringUtils::aesCBCPKCS5PADDINGEncode(plain, kKey, kIv), kPaddedVectors[1].base64Cipher);
}

// RFC 4231 test cases 1 and 2 (HMAC-SHA256).
TEST(Hmac, Hash256MatchesRfc4231)
{
    const std::string case1 = StringUtils::hash256("Hi There", std::string(20, '\x0b'));
    // A 32-byte SHA-256 digest takes 4*ceil(32/3) = 44 Base64 characters.
    EXPECT_EQ(case1.size(), 44u);
    EXPECT_EQ(hexOfBase64(case1), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    const std::string case2 = StringUtils::hash256("what do ya want for nothing?", "Jefe");
    EXPECT_EQ(case2.size(), 44u);
    EXPECT_EQ(hexOfBase64(case2), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Hmac, DataAndKeyEndAtTheirFirstZeroByte)
{
    // The key is cut at its zero byte, so "Jefe\0xx" acts as "Jefe".
    EXPECT_EQ(StringUtils::hash256("what do ya want for nothing?", std::string("Jefe\0xx", 7)),
              StringUtils::hash256("what do ya want for nothing?", "Jefe"));
    // A null data pointer hashes like empty data.
    EXPECT_EQ(StringUtils::hash256(nullptr, "Jefe"), StringUtils::hash256("", "Jefe"));
}

TEST(Digest, Sha256AndMd5AreLowerCaseHex)
{
    EXPECT_EQ(NavStringUtils::sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(NavStringUtils::sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(NavStringUtils::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(NavStringUtils::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    // The 7-byte argument ends at its zero byte, so it hashes as "abc".
    EXPECT_EQ(NavStringUtils::md5(std::string("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
}
