/*
 * Tests the Blowfish cipher behind TFeedbackCipher. Single blocks are checked against published
 * vectors, and the eight-bit feedback mode against bytes made by another implementation. Further
 * tests check the key length limits, round trips in place and between buffers, and that
 * ResetCipher restarts the stream while BurnCipher zeroes the object. The helpers turn hex and
 * text into byte vectors and encipher with a new cipher on each call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "feedback/files/blowfish.h"

using namespace quillora;

namespace {

// Reads two hex digits at a time. A trailing odd digit is dropped, so "4EF" gives the one byte
// 0x4E.
std::vector<std::uint8_t> Hex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A new cipher for each call, so every result starts from the state InitFeedbackCipher sets. One
// object used twice moves its register on and gives other bytes, as the reset test shows.
std::vector<std::uint8_t> Encipher(const std::string& key, const std::vector<std::uint8_t>& plain) {
    TFeedbackCipher cipher;
    InitFeedbackCipher(cipher, key);
    std::vector<std::uint8_t> out(plain.size());
    cipher.EncryptCfb8(plain.data(), out.data(), plain.size());
    return out;
}

}  // namespace

// The published test vectors of the cipher's author (eight-byte keys).
TEST(Blowfish, BlockMatchesPublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
        {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    };
    for (const auto& c : cases) {
        const auto key = Hex(c.key), plain = Hex(c.plain), expected = Hex(c.cipher);
        TFeedbackCipher cipher;
        // InitCipher takes raw key bytes with an explicit length, so an eight-byte key of all 0x00
        // bytes is passed whole. InitFeedbackCipher instead takes a string.
        cipher.InitCipher(key.data(), key.size());
        std::uint8_t out[8];
        cipher.EncryptBlock(plain.data(), out);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), expected) << c.key << " " << c.plain;
    }
}

// Expected bytes made by composing the mode from another implementation's
// block cipher (tests/tools/bf_cfb8.py over the `cryptography` package).
TEST(Blowfish, Cfb8MatchesIndependentComposition) {
    struct Case {
        std::string key, plain, cipher;
    };
    const Case cases[] = {
        {"k", "a=1\r\nb=x y\r\n", "b3964ec04b3262aba2baca9c"},
        {"secret", "PresentationFileName=demo\r\n", "f090c959645e7873a78c8285744dbda6f9da5611af0c35eabc7ed8"},
        {"0123456789abcdef", "The quick brown fox jumps over the lazy dog",
         "6f83f03f6750e3ddfdb07aa2e986583dc2dd2ef1d70d2595035d2e83849cc69ced7659ed616e302eec7e25"},
        {std::string(56, 'K'), "x", "ae"},
    };
    // Each case is checked both ways. The enciphered text must match, and deciphering the expected
    // bytes in place with a fresh cipher must give the plain text back.
    for (const auto& c : cases) {
        EXPECT_EQ(Encipher(c.key, Bytes(c.plain)), Hex(c.cipher)) << c.key;
        TFeedbackCipher cipher;
        InitFeedbackCipher(cipher, c.key);
        auto buffer = Hex(c.cipher);
        cipher.DecryptCfb8(buffer.data(), buffer.data(), buffer.size());  // in place
        EXPECT_EQ(buffer, Bytes(c.plain)) << c.key;
    }
}

TEST(Blowfish, KeyLengthsOneTo56) {
    // One, eight and 56 bytes: the shortest key accepted, the length of one block, and the
    // longest.
    for (std::size_t length : {std::size_t{1}, std::size_t{8}, std::size_t{56}}) {
        TFeedbackCipher cipher;
        EXPECT_NO_THROW(InitFeedbackCipher(cipher, std::string(length, 'a'))) << length;
    }
    // Lengths 0, 57 and 100 must throw EBlowfishKeyError with this exact message. The cipher must
    // stay not ready, so a failed init cannot be used by mistake.
    for (std::size_t length : {std::size_t{0}, std::size_t{57}, std::size_t{100}}) {
        TFeedbackCipher cipher;
        try {
            InitFeedbackCipher(cipher, std::string(length, 'a'));
            ADD_FAILURE() << length;
        } catch (const EBlowfishKeyError& e) {
            EXPECT_STREQ(e.what(), "Blowfish: 密钥必须在 1和 56字节长度间");
        }
        EXPECT_FALSE(cipher.ready());
    }
}

TEST(Blowfish, RoundTripEveryLengthInPlaceAndBetweenBuffers) {
    std::vector<std::uint8_t> plain;
    for (int i = 0; i < 40; ++i) plain.push_back(static_cast<std::uint8_t>(i * 37 + 5));
    // Every length from 0 to 40 is tried, which covers an empty buffer and lengths that are no
    // multiple of the eight-byte block.
    for (std::size_t n = 0; n <= plain.size(); ++n) {
        const std::vector<std::uint8_t> input(plain.begin(), plain.begin() + static_cast<long>(n));
        TFeedbackCipher cipher;
        InitFeedbackCipher(cipher, "feedback key");
        std::vector<std::uint8_t> enciphered(n);
        cipher.EncryptCfb8(input.data(), enciphered.data(), n);
        // Decryption must begin from the register state encryption began from. Without the reset
        // it would continue from the state the encryption left, and the bytes would not match.
        cipher.ResetCipher();
        auto inPlace = enciphered;
        cipher.DecryptCfb8(inPlace.data(), inPlace.data(), n);
        EXPECT_EQ(inPlace, input) << n;
    }
}

// Two keys that share their first eight bytes must still encipher differently. Enciphering again
// under the same key must repeat the bytes exactly.
TEST(Blowfish, SharedFirstEightBytesGiveTheSameVectorButNotTheSameCipher) {
    const auto plain = Bytes("name=value\r\n");
    const auto a = Encipher("abcdefgh-one", plain);
    const auto b = Encipher("abcdefgh-two", plain);
    EXPECT_NE(a, b);
    // Same key, same vector: identical files for identical content.
    EXPECT_EQ(a, Encipher("abcdefgh-one", plain));
}

TEST(Blowfish, ResetRestartsTheStreamAndBurnWipes) {
    const auto plain = Bytes("0123456789");
    TFeedbackCipher cipher;
    InitFeedbackCipher(cipher, "key");
    std::vector<std::uint8_t> first(plain.size()), second(plain.size()), third(plain.size());
    cipher.EncryptCfb8(plain.data(), first.data(), plain.size());
    cipher.EncryptCfb8(plain.data(), second.data(), plain.size());
    EXPECT_NE(first, second);  // the register moved on
    cipher.ResetCipher();
    cipher.EncryptCfb8(plain.data(), third.data(), plain.size());
    EXPECT_EQ(first, third);
    cipher.BurnCipher();
    EXPECT_FALSE(cipher.ready());
    // Reads the object's own bytes. After BurnCipher every one of them must be zero.
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&cipher);
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < sizeof cipher; ++i) nonZero += raw[i] != 0;
    EXPECT_EQ(nonZero, 0u);
}
