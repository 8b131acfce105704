// The compressed item format: header, store fallback, checksum, key and the
// error classes with their messages.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "archive/compress.h"
#include "support/test_support.h"

using namespace quillora;
using quillora::test::randomBytes;
using quillora::test::textBytes;

namespace {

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

std::uint32_t byteSum(const std::vector<std::uint8_t>& data) {
    std::uint32_t sum = 0;
    for (auto b : data) sum += b;
    return sum;
}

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
    for (int i = 0; i < 200; ++i) data.insert(data.end(), abc.begin(), abc.end());
    const auto item = compressBytes(data);
    ASSERT_GT(item.size(), kItemHeaderSize);
    ASSERT_LT(item.size(), data.size());
    ItemHeader header;
    ASSERT_TRUE(ItemHeader::decode(item.data(), header));
    EXPECT_EQ(header.identifier, "LH5");
    EXPECT_EQ(header.uncompressedSize, data.size());
    EXPECT_EQ(header.archiveType, 0);
    EXPECT_EQ(header.checksum, 294u * 200);
    EXPECT_EQ(header.lock, 0u);
    EXPECT_EQ(expandBytes(item), data);
}

TEST(CompressedItem, ChecksumIsStoredLittleEndian) {
    std::vector<std::uint8_t> data(40, 0);
    data[0] = 'a';
    data[1] = 'b';
    data[2] = 'c';
    const auto item = compressBytes(data);
    ASSERT_GT(item.size(), kItemHeaderSize);
    EXPECT_EQ(std::vector<std::uint8_t>(item.begin() + 13, item.begin() + 17),
              (std::vector<std::uint8_t>{0x26, 0x01, 0x00, 0x00}));
}

TEST(CompressedItem, IncompressibleDataIsStoredAsItsOwnBytes) {
    for (std::size_t size : {22u, 1000u, 70000u}) {
        SCOPED_TRACE(size);
        const auto data = randomBytes(size, 99);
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
            EXPECT_LE(item.size(), data.size() + kItemHeaderSize);
            EXPECT_EQ(expandBytes(item), data);
        }
    }
}

TEST(CompressedItem, CompressWritesAtTheDestinationPositionAndLeavesItAfterTheItem) {
    const auto data = textBytes(4000, 4);
    MemoryStream destination;
    const std::vector<std::uint8_t> prefix = {1, 2, 3};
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
    locker.setKey(0x1234567);
    locker.Compress(item, source, kMethodLH5);
    ItemHeader header;
    ASSERT_TRUE(ItemHeader::decode(item.bytes().data(), header));
    EXPECT_EQ(header.lock, 2u);
    EXPECT_EQ(header.checksum, byteSum(data) + 0x1234567u);

    item.seek(0);
    MemoryStream plain;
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
    EXPECT_LT(destination.bytes().capacity(), 64u << 20);
}
