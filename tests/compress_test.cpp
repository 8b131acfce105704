// The compressed item format: header, store fallback, checksum, key and the
// error classes with their messages.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>

#include "archive/compress.h"
#include "support/test_support.h"

using namespace quillora;
using quillora::test::randomBytes;
using quillora::test::textBytes;

namespace {

// Encodes a header with the given fields into kItemHeaderSize bytes and appends the coded bytes
// unchanged, so tests can build items whose header does not match their data.
std::vector<std::uint8_t> headedItem(const char* identifier, std::uint32_t size, std::uint8_t archiveType,
                                     std::uint32_t checksum, std::uint32_t lock,
                                     const std::vector<std::uint8_t>& coded) {
    ItemHeader header;
    header.identifier = identifier;
    header.uncompressedSize = size;
    header.archiveType = archiveType;
    header.checksum = checksum;
    header.lock = lock;
    std::vector<std::uint8_t> item(kItemHeaderSize);
    header.encode(item.data());
    item.insert(item.end(), coded.begin(), coded.end());
    return item;
}

// A plain 32-bit sum that wraps modulo 2^32, the same sum the tests expect in the header checksum.
std::uint32_t byteSum(const std::vector<std::uint8_t>& data) {
    std::uint32_t sum = 0;
    for (auto b : data) sum += b;
    return sum;
}

// Returns the ECompressError message, or the text "no error" when expansion succeeds.
std::string expandError(const std::vector<std::uint8_t>& item) {
    try {
        expandBytes(item);
    } catch (const ECompressError& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(CompressedItem, SmallInputsAreStoredWithoutHeaderAndExpandUnchanged) {
    // Inputs of up to 21 bytes come back as the item itself, with no header, and expand to the
    // same bytes.
    for (std::size_t size : {0u, 1u, 20u, 21u}) {
        SCOPED_TRACE(size);
        const auto data = textBytes(size, 7);
        const auto item = compressBytes(data);
        EXPECT_EQ(item, data);
        EXPECT_EQ(expandBytes(item), data);
    }
}

TEST(CompressedItem, CompressibleDataGetsAnLh5HeaderWithSizeAndChecksum) {
    const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
    std::vector<std::uint8_t> data;
    // 600 bytes of "abc" repeated 200 times.
    for (int i = 0; i < 200; ++i) data.insert(data.end(), abc.begin(), abc.end());
    const auto item = compressBytes(data);
    ASSERT_GT(item.size(), kItemHeaderSize);
    ASSERT_LT(item.size(), data.size());
    ItemHeader header;
    ASSERT_TRUE(ItemHeader::decode(item.data(), header));
    EXPECT_EQ(header.identifier, "LH5");
    EXPECT_EQ(header.uncompressedSize, data.size());
    EXPECT_EQ(header.archiveType, 0);
    // 'a' + 'b' + 'c' = 97 + 98 + 99 = 294 per repeat, so 294 × 200 = 58800.
    EXPECT_EQ(header.checksum, 294u * 200);
    EXPECT_EQ(header.lock, 0u);
    EXPECT_EQ(expandBytes(item), data);
}

// The checksum is the plain sum of the input bytes, whatever their values
// and however many: long runs of 0xFF and sizes off any word boundary.
TEST(CompressedItem, ChecksumIsTheSumOfEveryInputByte) {
    // 70001 bytes of 0xFF sum to 17,850,255, well inside 32 bits; 70001 and 1031 are both odd.
    std::vector<std::vector<std::uint8_t>> inputs = {std::vector<std::uint8_t>(70001, 0xFF), textBytes(9999, 4),
                                                     std::vector<std::uint8_t>(1031, 0x80)};
    for (const auto& data : inputs) {
        SCOPED_TRACE(data.size());
        std::uint32_t sum = 0;
        for (const std::uint8_t b : data) sum += b;
        const auto item = compressBytes(data);
        ItemHeader header;
        ASSERT_TRUE(ItemHeader::decode(item.data(), header));
        EXPECT_EQ(header.checksum, sum);
        EXPECT_EQ(expandBytes(item), data);  // the expander's own sum agrees
    }
}

TEST(CompressedItem, ChecksumIsStoredLittleEndian) {
    // Three letters followed by 37 zeros, which compress enough to get a header.
    std::vector<std::uint8_t> data(40, 0);
    data[0] = 'a';
    data[1] = 'b';
    data[2] = 'c';
    const auto item = compressBytes(data);
    ASSERT_GT(item.size(), kItemHeaderSize);
    // The sum 294 is 0x126, so header bytes 13..16 read 26 01 00 00, lowest byte first.
    EXPECT_EQ(std::vector<std::uint8_t>(item.begin() + 13, item.begin() + 17),
              (std::vector<std::uint8_t>{0x26, 0x01, 0x00, 0x00}));
}

TEST(CompressedItem, IncompressibleDataIsStoredAsItsOwnBytes) {
    for (std::size_t size : {22u, 1000u, 70000u}) {
        SCOPED_TRACE(size);
        const auto data = randomBytes(size, 99);
        // Random data from 22 bytes up does not shrink, so the item is the input itself, without a
        // header.
        EXPECT_EQ(compressBytes(data), data);
    }
}

TEST(CompressedItem, EveryMethodRoundTrips) {
    const std::vector<std::vector<std::uint8_t>> inputs = {
        textBytes(5000, 1), randomBytes(3000, 2), std::vector<std::uint8_t>(300, 'x'),
        std::vector<std::uint8_t>(1000, 0x94), textBytes(70000, 3)};
    for (int method : {kMethodNON, kMethodRLE, kMethodLZH, kMethodCUS, kMethodLH5}) {
        for (const auto& data : inputs) {
            SCOPED_TRACE(testing::Message() << "method " << method << " size " << data.size());
            const auto item = compressBytes(data, method);
            // No method may grow its input by more than the header size.
            EXPECT_LE(item.size(), data.size() + kItemHeaderSize);
            EXPECT_EQ(expandBytes(item), data);
        }
    }
}

TEST(CompressedItem, CompressWritesAtTheDestinationPositionAndLeavesItAfterTheItem) {
    const auto data = textBytes(4000, 4);
    MemoryStream destination;
    const std::vector<std::uint8_t> prefix = {1, 2, 3};
    // Three bytes are written first, so the item must begin at offset 3 and not overwrite them.
    destination.write(prefix.data(), prefix.size());
    MemoryStream source(data);
    TCompress().Compress(destination, source, kMethodLH5);
    EXPECT_EQ(destination.position(), destination.size());
    std::vector<std::uint8_t> item(destination.bytes().begin() + 3, destination.bytes().end());
    EXPECT_EQ(expandBytes(item), data);
}

TEST(CompressedItem, LockedItemsNeedTheKey) {
    const auto data = textBytes(3000, 5);
    MemoryStream source(data), item;
    TCompress locker;
    // With a key set, the header's lock field becomes 2 and the key is added to the byte sum
    // stored as the checksum.
    locker.setKey(0x1234567);
    locker.Compress(item, source, kMethodLH5);
    ItemHeader header;
    ASSERT_TRUE(ItemHeader::decode(item.bytes().data(), header));
    EXPECT_EQ(header.lock, 2u);
    EXPECT_EQ(header.checksum, byteSum(data) + 0x1234567u);

    item.seek(0);
    MemoryStream plain;
    // The same TCompress, which holds the key, expands the item; expandBytes has no key and fails
    // with the locked message.
    locker.Expand(plain, item);
    EXPECT_EQ(plain.bytes(), data);
    EXPECT_EQ(expandError(item.bytes()), "File locked -- valid key required");
}

TEST(CompressedItem, ErrorsCarryTheirMessages) {
    const auto data = textBytes(3000, 6);
    const auto good = compressBytes(data);
    ASSERT_GT(good.size(), kItemHeaderSize);
    const std::vector<std::uint8_t> coded(good.begin() + kItemHeaderSize, good.end());
    const std::uint32_t sum = byteSum(data);
    const std::vector<std::uint8_t> some = {'h', 'e', 'l', 'l', 'o'};

    struct Case {
        const char* name;
        std::vector<std::uint8_t> item;
        std::string message;
    };
    auto corrupted = good;
    // XORing one byte in the middle with 0x5A alters the item; either a checksum or a decode-table
    // error may follow, as tested below.
    corrupted[good.size() / 2] ^= 0x5A;
    std::vector<Case> cases = {
        {"archive type 1", headedItem("LH5", 3000, 1, sum, 0, coded),
         "Expand can't handle caMulti archive type in compressed header"},
        {"lower-case identifier", headedItem("lh5", 3000, 0, sum, 0, coded),
         "Unrecognized compression method: \"lh5\" in header"},
        {"locked", headedItem("LH5", 3000, 0, sum, 2, coded), "File locked -- valid key required"},
        {"checksum changed", headedItem("LH5", 3000, 0, sum + 1, 0, coded),
         "Bad checksum during expansion -- data may be invalid"},
        {"NON with wrong checksum", headedItem("NON", 5, 0, 1, 0, some),
         "Bad checksum during expansion -- data may be invalid"},
        {"NON with checksum 0", headedItem("NON", 5, 0, 0, 0, some), "no error"},
        {"CUS with checksum 0", headedItem("CUS", 5, 0, 0, 0, some), "no error"},
        {"CUS with a checksum", headedItem("CUS", 5, 0, 7, 0, some),
         "Bad checksum during expansion -- data may be invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expandError(c.item), c.message);
    }
    const std::string damaged = expandError(corrupted);
    EXPECT_TRUE(damaged == "Bad checksum during expansion -- data may be invalid" ||
                damaged == "Bad decode table in archive!")
        << damaged;
    EXPECT_TRUE(expandBytes(headedItem("CUS", 5, 0, 0, 0, some)).empty());
}

TEST(CompressedItem, RawItemWithMagicPrefixIsTakenForAHeader) {
    // Data that begins with these five bytes is read as a header: bytes 5..7 are taken as the
    // method name ("XYZ") and byte 12 as the archive type.
    std::vector<std::uint8_t> data = {'S', 'P', 'I', 'S', 0x1A, 'X', 'Y', 'Z'};
    data.resize(40, 'q');
    data[12] = 0;  // archive type
    EXPECT_EQ(expandError(data), "Unrecognized compression method: \"XYZ\" in header");
}

TEST(CompressedItem, AHugeClaimedSizeReservesOnlyWhatTheDataCanFill) {
    // A few coded bytes that claim 4 GiB of content.
    const auto item = headedItem("LH5", 0xFFFFFFF0u, 0, 0, 0, {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    MemoryStream source(item), destination;
    EXPECT_THROW(TCompress().Expand(destination, source), ECompressError);
    // Expand must fail, and the destination's capacity must stay below 64 MiB (67,108,864 bytes)
    // instead of reserving the full claimed size.
    EXPECT_LT(destination.bytes().capacity(), 64u << 20);
}

namespace {

// The item with `extra` added to the size its header gives.
std::vector<std::uint8_t> enlarged(std::vector<std::uint8_t> item, std::uint32_t extra) {
    // Decodes the header, adds `extra` to uncompressedSize and encodes it again over the same
    // bytes; the coded data is left untouched.
    ItemHeader header;
    EXPECT_TRUE(ItemHeader::decode(item.data(), header));
    header.uncompressedSize += extra;
    header.encode(item.data());
    return item;
}

// The item's last byte with its lowest `count` bits set; those are the
// encoder's filler bits when the item still expands to `content`.
std::optional<std::vector<std::uint8_t>> withFillerBitsSet(std::vector<std::uint8_t> item, int count,
                                                            const std::vector<std::uint8_t>& content) {
    // (1 << count) - 1 sets the low bits, for example count 3 gives 0x07; a variant is kept only
    // if it still expands to exactly the same content.
    item.back() |= static_cast<std::uint8_t>((1u << count) - 1);
    try {
        if (expandBytes(item) == content) return item;
    } catch (const ECompressError&) {
    }
    return std::nullopt;
}

}  // namespace

// A header that promises more bytes than the coded data holds: the expander
// must not make up the rest (zero bytes pass the byte-sum checksum), whatever
// bits fill the last byte of the coded data.
TEST(CompressedItem, ASizeLargerThanTheCodedDataIsABadChecksum) {
    struct Content {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Content> contents = {
        {"text", textBytes(5000, 11)},
        {"gpl3", test::readFile(test::testDataPath("lh5/input/gpl3.txt"))},
        // Several blocks, the last of them short.
        {"words100k", test::readFile(test::testDataPath("lh5/input/words100k.txt"))},
        {"run300", test::readFile(test::testDataPath("lh5/input/run300.bin"))},
        {"zeros", std::vector<std::uint8_t>(40000, 0)},
    };
    // The extras run from a single byte up to 65536.
    const std::uint32_t extras[] = {1, 2, 7, 300, 65535, 65536};
    for (int method : {kMethodLH5, kMethodLZH, kMethodRLE}) {
        int coded = 0;
        for (const auto& [name, content] : contents) {
            const auto item = compressBytes(content, method);
            // Run-length coding leaves text as it is (stored without a header).
            if (item.size() <= kItemHeaderSize || std::memcmp(item.data() + 5, kMethodIdentifiers[method], 3) != 0)
                continue;
            ++coded;
            std::vector<std::vector<std::uint8_t>> variants = {item};
            for (int count = 1; count <= 7; ++count) {
                // Besides the encoder's own item, every filler setting from 1 to 7 low bits that
                // still expands correctly is tried.
                if (auto filled = withFillerBitsSet(item, count, content)) variants.push_back(*filled);
            }
            for (std::size_t v = 0; v < variants.size(); ++v) {
                for (std::uint32_t extra : extras) {
                    SCOPED_TRACE(testing::Message() << kMethodIdentifiers[method] << " " << name << " filler "
                                                    << v << " size +" << extra);
                    EXPECT_EQ(expandBytes(variants[v]), content);
                    // Each enlarged header must throw EBadChecksum rather than pad the output with
                    // bytes that the byte sum could not catch.
                    EXPECT_THROW(expandBytes(enlarged(variants[v], extra)), EBadChecksum);
                }
            }
        }
        // At least two contents per method must have produced a coded item, so the test cannot
        // pass by skipping everything.
        EXPECT_GE(coded, 2) << kMethodIdentifiers[method];
    }
}

// The same for coded data that another -lh5- encoder wrote.
TEST(CompressedItem, ASizeLargerThanAnotherEncodersDataIsABadChecksum) {
    for (const char* name : {"gpl3.txt", "mixed70k.bin", "words100k.txt", "exact16384.bin"}) {
        const auto content = test::readFile(test::testDataPath(std::string("lh5/input/") + name));
        const auto coded = test::readFile(test::testDataPath(std::string("lh5/coded/") + name + ".lh5"));
        // The header is built from the content's exact size and byte sum; the unchanged item must
        // expand, and only the enlarged ones must fail.
        const auto item = headedItem("LH5", static_cast<std::uint32_t>(content.size()), 0, byteSum(content), 0, coded);
        ASSERT_EQ(expandBytes(item), content) << name;
        for (std::uint32_t extra : {1u, 100u, 65536u}) {
            SCOPED_TRACE(testing::Message() << name << " size +" << extra);
            EXPECT_THROW(expandBytes(enlarged(item, extra)), EBadChecksum);
        }
    }
}

namespace {

// A source that raises the cancel flag once `after` bytes have been taken
// from it, and counts what was taken in all.
class CancellingSource : public MemoryStream {
public:
    // The flag is a reference, so the test sees it raised; once raised it is never lowered.
    CancellingSource(const std::vector<std::uint8_t>& data, std::atomic<bool>& flag, std::uint64_t after)
        : MemoryStream(data), flag_(flag), after_(after) {}
    std::size_t read(void* buffer, std::size_t n) override {
        const std::size_t got = MemoryStream::read(buffer, n);
        // taken counts every byte handed out across all reads, including reads after the flag is
        // up.
        taken += got;
        if (taken >= after_) flag_.store(true);
        return got;
    }
    std::uint64_t taken = 0;

private:
    std::atomic<bool>& flag_;
    std::uint64_t after_;
};

}  // namespace

// Every coding run, the store fallback and the plain copy stop within one
// block of input after the flag is raised; a flag that stays down changes
// no byte of the item.
TEST(CompressedItem, ARaisedCancelFlagStopsTheRunWithinABlock) {
    // Two megabytes each: text that compresses, and noise that does not.
    const auto text = textBytes(2'000'000, 11);
    const auto noise = randomBytes(2'000'000, 12);
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& data;
        int method;  // -1: copyStream
        std::uint64_t raiseAfter;
    } const cases[] = {
        {"lh5", text, kMethodLH5, 100000},
        // LH5 gives up on noise near its end and reads it again to store it:
        // the flag goes up early in that second reading.
        {"lh5 store fallback", noise, kMethodLH5, noise.size() + 100000},
        {"rle", text, kMethodRLE, 100000},
        {"lzh", text, kMethodLZH, 100000},
        {"stored", text, kMethodNON, 100000},
        {"copy", text, -1, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> flag{false};
        CancellingSource source(c.data, flag, c.raiseAfter);
        MemoryStream destination;
        if (c.method < 0) {
            // copyStream gets the flag directly; UINT64_MAX sets no limit on the bytes copied.
            EXPECT_THROW(copyStream(destination, source, UINT64_MAX, &flag), OperationCancelled);
        } else {
            TCompress compressor;
            compressor.setCancel(&flag);
            EXPECT_THROW(compressor.Compress(destination, source, c.method), OperationCancelled);
        }
        EXPECT_GE(source.taken, c.raiseAfter);
        // No more than 65536 bytes may be read after the flag goes up, so each run checks the flag
        // at least once per 64 KiB block it reads.
        EXPECT_LE(source.taken, c.raiseAfter + 65536);
    }

    // The flag is set but never raised; the result must match compressBytes byte for byte, for the
    // text and for the stored noise alike.
    std::atomic<bool> down{false};
    for (const auto* data : {&text, &noise}) {
        MemoryStream source(*data), destination;
        TCompress compressor;
        compressor.setCancel(&down);
        compressor.Compress(destination, source, kMethodLH5);
        EXPECT_EQ(destination.take(), compressBytes(*data));
    }
}
