// The RLE and LZH coders, run directly over memory through ByteIO.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/byte_io.h"
#include "archive/coders.h"
#include "archive/compress_errors.h"
#include "archive/io/stream.h"
#include "support/test_support.h"

namespace quillora {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes run(const Bytes& input, const std::function<void(ByteIO&)>& coder,
          std::uint64_t allowance = UINT64_MAX) {
    MemoryStream src(input), dst;
    auto io = std::make_unique<ByteIO>();
    io->begin(&src, src.size(), &dst, allowance);
    coder(*io);
    io->flushOutput();
    return dst.take();
}

Bytes rleEncoded(const Bytes& in) { return run(in, rleEncode); }
Bytes rleDecoded(const Bytes& in) { return run(in, rleDecode); }
Bytes lzhEncoded(const Bytes& in) { return run(in, lzhEncode); }
Bytes lzhDecoded(const Bytes& in, std::uint64_t size) {
    return run(in, [size](ByteIO& io) { lzhDecode(io, size); });
}

Bytes repeat(std::uint8_t b, std::size_t n) { return Bytes(n, b); }
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct RleCase {
    const char* name;
    Bytes plain;
    Bytes coded;
};

TEST(Rle, CodesEdgeCasesAndDecodesThemBack) {
    const std::uint8_t A = 'A', E = 0x94;
    const std::vector<RleCase> cases = {
        {"empty", {}, {}},
        {"example", {A, A, A, A, 'B'}, {A, E, 4, 'B'}},
        {"single escape", {E}, {E, 0}},
        {"escape run", {E, E, E}, {E, 0, E, 0, E, 0}},
        {"two equal", {A, A}, {A, A}},
        {"three equal", {A, A, A}, {A, E, 3}},
        {"255 equal", repeat(A, 255), {A, E, 255}},
        {"256 equal", repeat(A, 256), {A, E, 255, A}},
        {"511 equal", repeat(A, 511), {A, E, 255, A, E, 255, A}},
        {"leading zero", {0, 1}, {0, 1}},
        {"leading zeros", {0, 0, 0}, {0, E, 3}},
        {"run then escape", {A, A, A, E, A}, {A, E, 3, E, 0, A}},
        {"two then other", {A, A, 'B'}, {A, A, 'B'}},
        {"escape then zeros", {E, 0, 0}, {E, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rleEncoded(c.plain), c.coded);
        EXPECT_EQ(rleDecoded(c.coded), c.plain);
    }
}

TEST(Rle, DecodesOddSequencesWithoutFailing) {
    const std::uint8_t E = 0x94;
    EXPECT_EQ(rleDecoded({E, 1}), Bytes{});  // a run of one adds nothing
    EXPECT_EQ(rleDecoded({E, 4}), Bytes(3, 0));  // the previous byte starts as 0
    EXPECT_EQ(rleDecoded({'x', E}), Bytes{'x'});  // cut after the escape byte
}

TEST(Rle, RoundTripsGeneratedData) {
    const std::vector<Bytes> inputs = {
        test::randomBytes(20000, 1),
        test::textBytes(20000, 2),
        concat({repeat(0, 1000), repeat(0x94, 300), repeat(7, 2), repeat(0x94, 1), repeat(7, 70000)}),
    };
    for (const auto& in : inputs) EXPECT_EQ(rleDecoded(rleEncoded(in)), in);
}

TEST(Rle, StopsWhenTheOutputWouldExceedTheAllowance) {
    const Bytes escapes = repeat(0x94, 100);  // codes to 200 bytes
    EXPECT_THROW(run(escapes, rleEncode, 199), EUnableToCompress);
    EXPECT_EQ(run(escapes, rleEncode, 200).size(), 200u);
    EXPECT_EQ(run(repeat('A', 100), rleEncode, 3).size(), 3u);
}

// Codes worked out by hand from the initial tree (node numbers give the
// bits) and the distance prefix code.
TEST(Lzh, WritesTheExpectedCodesForTinyInputs) {
    EXPECT_EQ(lzhEncoded({}), Bytes{});
    // 'A' = symbol 65: nine bits 111001101, zero-padded.
    EXPECT_EQ(lzhEncoded({'A'}), (Bytes{0xE6, 0x80}));
    // Four spaces match the initial space fill at distance 0: symbol 257
    // (10001101), prefix 000, low bits 000000.
    EXPECT_EQ(lzhEncoded(Bytes(4, ' ')), (Bytes{0x8D, 0x00, 0x00}));
}

TEST(Lzh, RoundTripsGeneratedData) {
    Bytes runs;
    for (int i = 0; i < 40; ++i) {
        const auto part = concat({repeat(static_cast<std::uint8_t>(i * 7), 61 + i * 13), test::randomBytes(i, i)});
        runs.insert(runs.end(), part.begin(), part.end());
    }
    Bytes farRepeat = test::randomBytes(4090, 3);
    farRepeat = concat({farRepeat, farRepeat, farRepeat});  // matches at the window's edge
    const std::vector<std::pair<const char*, Bytes>> inputs = {
        {"one byte", {0x94}},
        {"two bytes", {' ', ' '}},
        {"spaces", repeat(' ', 5000)},
        {"zeros", repeat(0, 10000)},
        {"runs", runs},
        {"random", test::randomBytes(10000, 4)},
        {"text", test::textBytes(9000, 5)},
        {"window edge", farRepeat},
        // Well over 32454 symbols: the tree is rebuilt several times.
        {"rebuilds", concat({test::randomBytes(50000, 6), test::textBytes(50000, 7)})},
    };
    for (const auto& [name, in] : inputs) {
        SCOPED_TRACE(name);
        const Bytes coded = lzhEncoded(in);
        EXPECT_EQ(lzhDecoded(coded, in.size()), in);
    }
}

TEST(Lzh, RoundTripsTheVectorFiles) {
    const std::filesystem::path dir = test::testDataPath("lh5/input");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes in = test::readFile(entry.path().string());
        const Bytes coded = lzhEncoded(in);
        // Text must find its matches (far.bin repeats beyond this window).
        if (entry.path().extension() == ".txt") {
            EXPECT_LT(coded.size(), in.size() / 2);
        }
        EXPECT_EQ(lzhDecoded(coded, in.size()), in);
        ++files;
    }
    EXPECT_GT(files, 0);
}

TEST(Lzh, EncoderStopsAtTheAllowance) {
    EXPECT_THROW(run(test::randomBytes(5000, 8), lzhEncode, 4979), EUnableToCompress);
}

TEST(Lzh, GarbageInputEndsWithoutRunningAway) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        const Bytes garbage = test::randomBytes(seed * 97, seed);
        const Bytes out = lzhDecoded(garbage, std::uint64_t{1} << 40);
        // Each coded bit yields at most one match of 60 bytes.
        EXPECT_LE(out.size(), (garbage.size() + 8) * 8 * 60);
    }
    // Nothing at all to read.
    EXPECT_LE(lzhDecoded({}, 1000000).size(), 8u * 5 * 60);
    // A truncated stream stops too and agrees with the original up to the cut.
    const Bytes in = test::textBytes(20000, 9);
    Bytes coded = lzhEncoded(in);
    coded.resize(coded.size() / 2);
    const Bytes out = lzhDecoded(coded, in.size());
    ASSERT_LT(out.size(), in.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + out.size() / 2, in.begin()));
}

}  // namespace
}  // namespace quillora
