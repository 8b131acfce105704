/*
 * Tests the stored-text layer: the name scrambler's running mask, little-endian integers, counted
 * text (a 4-byte length with a limit) and C text (a 2-byte length that counts a closing zero).
 * Each test writes to a MemoryStream, checks the exact bytes, then seeks back and reads them.
 * Damaged or oversized lengths must raise StreamError, and the message must name the field being
 * read.
 */
#include "archive/io/stored_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using namespace quillora;
using ::testing::HasSubstr;

namespace {

// Copies the stream's whole contents so that a single EXPECT_EQ can compare every byte.
std::vector<std::uint8_t> bytesOf(const MemoryStream& s) { return s.bytes(); }

}  // namespace

// Scrambling zero bytes shows the mask itself. It starts at 0x5A after reset and rises by one per
// byte, so out[165] is 0x5A + 165 = 0xFF. The next byte uses 0x21, then 0x22, which leaves the
// mask at 0x23.
TEST(NameScrambler, RunsFromStartValueAndRestartsAfterFF) {
    NameScrambler s;
    s.reset();
    // 0x5A .. 0xFF is 166 bytes; the 167th byte is masked with the restart value.
    const std::string zeros(168, '\0');
    const std::string out = s.scramble(zeros);
    EXPECT_EQ(static_cast<std::uint8_t>(out[0]), 0x5A);
    EXPECT_EQ(static_cast<std::uint8_t>(out[165]), 0xFF);
    EXPECT_EQ(static_cast<std::uint8_t>(out[166]), 0x21);
    EXPECT_EQ(static_cast<std::uint8_t>(out[167]), 0x22);
    EXPECT_EQ(s.mask(), 0x23);
}

// The mask carries on from one call to the next, so the second call uses different mask values
// than the first. scramble returns a new string and leaves its argument unchanged.
TEST(NameScrambler, SameTextTwiceDiffersAndCallerTextStaysPlain) {
    NameScrambler s;
    s.reset();
    const std::string text = "/home/ann/site/index.htm";
    const std::string first = s.scramble(text);
    const std::string second = s.scramble(text);
    EXPECT_NE(first, second);
    EXPECT_NE(first, text);
    EXPECT_EQ(text, "/home/ann/site/index.htm");
}

// A second scrambler reset to the same start undoes the scrambling with the same call. The whole
// sequence must be read back in order, the empty text included, for the masks to line up.
TEST(NameScrambler, ZeroByteInScrambledFormReadsBackAndLaterTextsStillDecode) {
    // 'Z' is 0x5A, the start mask: its scrambled form is a zero byte.
    const std::string texts[] = {"Zebra", "second text", "", "third"};
    NameScrambler writer;
    writer.reset();
    MemoryStream stream;
    for (const auto& t : texts) writeCountedText(stream, writer.scramble(t), 255, "text");
    // Byte 4 follows the 4-byte length field. A zero byte there must not shorten the stored text,
    // because its length comes from the field.
    ASSERT_EQ(stream.bytes()[4], 0x00);  // first byte of the first text
    ASSERT_EQ(stream.bytes()[0], 5);     // stored with its full length

    stream.seek(0);
    NameScrambler reader;
    reader.reset();
    for (const auto& t : texts) EXPECT_EQ(reader.scramble(readCountedText(stream, 255, "text")), t);
}

// The low byte comes first, e.g. 0x1234 is stored as 34 12. Reading past the end throws, and the
// message carries the field name that was passed in.
TEST(StoredIntegers, AreLittleEndian) {
    MemoryStream s;
    writeU8(s, 0xAB);
    writeU16(s, 0x1234);
    writeU32(s, 0x012A51EF);
    EXPECT_EQ(bytesOf(s), (std::vector<std::uint8_t>{0xAB, 0x34, 0x12, 0xEF, 0x51, 0x2A, 0x01}));
    s.seek(0);
    EXPECT_EQ(readU8(s, "a"), 0xAB);
    EXPECT_EQ(readU16(s, "b"), 0x1234);
    EXPECT_EQ(readU32(s, "c"), 0x012A51EFu);
    EXPECT_THAT([&] { readU8(s, "the flag"); }, ::testing::ThrowsMessage<StreamError>(HasSubstr("the flag")));
}

// The length field is read as signed 32 bits. 0xFFFFFFFF is -1 and 0x80000000 is the most negative
// value. 0x100 is 256, one over the limit of 255. 0x7FFFFFFF is positive but runs past the end.
// Two bytes cannot hold a length field.
TEST(CountedText, RefusesDamagedLengthsNamingWhatWasRead) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t limit;
        const char* message;
    };
    const Case cases[] = {
        {"negative", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, UINT32_MAX, "Negative length"},
        {"huge negative", {0x00, 0x00, 0x00, 0x80}, UINT32_MAX, "Negative length"},
        {"over limit", {0x00, 0x01, 0x00, 0x00}, 255, "over its limit"},
        {"past end", {0x05, 0x00, 0x00, 0x00, 'a', 'b'}, 255, "past the end"},
        {"huge past end", {0xFF, 0xFF, 0xFF, 0x7F}, UINT32_MAX, "past the end"},
        {"short length field", {0x05, 0x00}, 255, "end of stream"},
    };
    for (const auto& c : cases) {
        MemoryStream s(c.bytes);
        EXPECT_THAT([&] { readCountedText(s, c.limit, "site root"); },
                    ::testing::ThrowsMessage<StreamError>(::testing::AllOf(HasSubstr(c.message), HasSubstr("site root"))))
            << c.name;
    }
}

// The limit is inclusive: 255 bytes are stored, 256 are refused before anything is written. The
// default limit keeps embedded zero bytes.
TEST(CountedText, LimitBoundsWritingAndReading) {
    MemoryStream s;
    writeCountedText(s, std::string(255, 'k'), 255, "key");
    EXPECT_THAT([&] { writeCountedText(s, std::string(256, 'k'), 255, "The stored name"); },
                ::testing::ThrowsMessage<StreamError>(HasSubstr("The stored name")));
    // Only the first text is present: its 4-byte length plus 255 bytes.
    EXPECT_EQ(s.size(), 4u + 255u);  // the refused text wrote nothing
    s.seek(0);
    EXPECT_EQ(readCountedText(s, 255, "key"), std::string(255, 'k'));

    MemoryStream withZeros;
    writeCountedText(withZeros, std::string("a\0b", 3));
    withZeros.seek(0);
    EXPECT_EQ(readCountedText(withZeros, UINT32_MAX, "title"), std::string("a\0b", 3));
}

// C text stores a 2-byte little-endian count n that includes the closing zero. An empty text is
// therefore 01 00 00, and "main" is 05 00 followed by five bytes.
TEST(CText, StoredForms) {
    MemoryStream empty;
    writeCText(empty, "");
    EXPECT_EQ(bytesOf(empty), (std::vector<std::uint8_t>{0x01, 0x00, 0x00}));

    MemoryStream main;
    writeCText(main, "main");
    EXPECT_EQ(bytesOf(main), (std::vector<std::uint8_t>{0x05, 0x00, 'm', 'a', 'i', 'n', 0x00}));

    // n = 0 is no text at all; the text ends at the first stored zero byte.
    MemoryStream read(std::vector<std::uint8_t>{0x00, 0x00, 0x04, 0x00, 'a', 0x00, 'b', 0x00, 0x05, 0x00, 'm', 'a', 'i', 'n', 0x00});
    EXPECT_EQ(readCText(read, "t"), "");
    // n = 4 covers "a\0b\0". The text stops at the first zero, but all four bytes are consumed,
    // which the remaining() check below confirms.
    EXPECT_EQ(readCText(read, "t"), "a");
    EXPECT_EQ(readCText(read, "t"), "main");
    EXPECT_EQ(read.remaining(), 0u);

    MemoryStream past(std::vector<std::uint8_t>{0xFF, 0xFF, 'x'});
    // Here n = 0xFFFF, but only one byte follows, so the read fails with the field's name.
    EXPECT_THAT([&] { readCText(past, "default target frame"); },
                ::testing::ThrowsMessage<StreamError>(HasSubstr("default target frame")));

    MemoryStream tooLong;
    // 65535 characters plus the zero would need n = 65536, which two bytes cannot hold. 65534
    // gives n = 0xFFFF, stored as FF FF.
    EXPECT_THROW(writeCText(tooLong, std::string(65535, 'x')), StreamError);
    writeCText(tooLong, std::string(65534, 'x'));
    EXPECT_EQ(tooLong.bytes()[0], 0xFF);
    EXPECT_EQ(tooLong.bytes()[1], 0xFF);
}
