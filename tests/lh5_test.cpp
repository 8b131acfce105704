// The LH5 coder: interoperability with other -lh5- coders in both
// directions, window edge cases, and damaged streams.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/coders.h"
#include "archive/compress.h"
#include "support/test_support.h"

using namespace quillora;
using namespace quillora::test;

namespace {

// Encodes a whole buffer: the source is given its exact size and the output has no limit.
// flushOutput must run before take, or bits still buffered in ByteIO would be lost.
std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& data) {
    MemoryStream source(data), destination;
    ByteIO io;
    io.begin(&source, data.size(), &destination, UINT64_MAX);
    lh5Encode(io);
    io.flushOutput();
    return destination.take();
}

// size is the decoded length the caller expects; the decoder is told how many bytes to produce.
std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& coded, std::uint64_t size) {
    MemoryStream source(coded), destination;
    ByteIO io;
    io.begin(&source, coded.size(), &destination, UINT64_MAX);
    lh5Decode(io, size);
    io.flushOutput();
    return destination.take();
}

// Packs bit fields (value, width) most significant bit first.
std::vector<std::uint8_t> bits(std::initializer_list<std::pair<unsigned, int>> fields) {
    std::vector<std::uint8_t> out;
    // Bits collect in acc until eight are gathered.
    unsigned acc = 0;
    int count = 0;
    for (auto [value, width] : fields) {
        for (int i = width - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1);
            if (++count == 8) {
                out.push_back(static_cast<std::uint8_t>(acc));
                acc = 0;
                count = 0;
            }
        }
    }
    // A last partial byte is padded with zero bits on the right: three leftover bits 101 give
    // 10100000.
    if (count) out.push_back(static_cast<std::uint8_t>(acc << (8 - count)));
    return out;
}

const char* kVectorNames[] = {"exact16384.bin", "exact24576.bin", "gpl3.txt",
                              "mixed70k.bin",   "run300.bin",     "words100k.txt"};

}  // namespace

// Each stored coded file must decode to the matching input byte for byte.
TEST(Lh5Interop, DecodesStreamsOfAnotherEncoder) {
    for (const char* name : kVectorNames) {
        SCOPED_TRACE(name);
        const auto input = readFile(testDataPath(std::string("lh5/input/") + name));
        const auto coded = readFile(testDataPath(std::string("lh5/coded/") + name + ".lh5"));
        EXPECT_EQ(decode(coded, input.size()), input);
    }
}

TEST(Lh5Interop, AnIndependentDecoderReadsWhatThisEncoderWrites) {
    // Needs the lha tool; the test is skipped, not failed, when it is absent.
    if (runCommand("command -v lha").status != 0) GTEST_SKIP() << "lha (package lhasa) is not installed";
    TempDir dir;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(testDataPath("lh5/input"))) {
        inputs.emplace_back(entry.path().filename().string(), readFile(entry.path().string()));
    }
    // Synthetic inputs add incompressible, text-like and all-zero data to the stored files.
    inputs.emplace_back("random40k", randomBytes(40000, 11));
    inputs.emplace_back("text200k", textBytes(200000, 12));
    inputs.emplace_back("zeros50k", std::vector<std::uint8_t>(50000, 0));
    for (const auto& [name, data] : inputs) {
        SCOPED_TRACE(name);
        const std::string original = dir.file(name), coded = dir.file(name + ".lh5"),
                          archive = dir.file(name + ".lzh"), out = dir.file("out-" + name);
        writeFile(original, data);
        writeFile(coded, encode(data));
        std::filesystem::create_directories(out);
        // The && chain stops at the first failing step, and its status and output are reported
        // below.
        const auto result = runCommand("python3 " + std::string(QUILLORA_SOURCE_DIR) + "/tests/tools/lzh_wrap.py " +
                                       coded + " " + original + " " + archive + " && cd " + out +
                                       " && lha -xq " + archive);
        ASSERT_EQ(result.status, 0) << result.output;
        // The file lha extracted must equal the original data.
        EXPECT_EQ(readFile(out + "/data.bin"), data);
    }
}

TEST(Lh5Coder, RoundTripsAcrossWindowEdges) {
    const auto far = readFile(testDataPath("lh5/input/far.bin"));
    // Besides sizes on both sides of 256, 8192 and 16384, the list covers an empty input and a
    // single byte.
    std::vector<std::vector<std::uint8_t>> inputs = {far, {}, {0x41}};
    for (std::size_t size : {2u, 3u, 255u, 256u, 257u, 8191u, 8192u, 8193u, 16383u, 16384u, 16385u, 24576u,
                             40960u, 100001u}) {
        // Seeding with the size gives each size its own content.
        inputs.push_back(textBytes(size, static_cast<std::uint32_t>(size)));
        inputs.push_back(randomBytes(size, static_cast<std::uint32_t>(size)));
    }
    // A block repeated at exactly the window's distance.
    auto block = randomBytes(8192, 5);
    std::vector<std::uint8_t> repeated = block;
    repeated.insert(repeated.end(), block.begin(), block.end());
    repeated.insert(repeated.end(), block.begin(), block.end());
    inputs.push_back(repeated);
    for (const auto& data : inputs) {
        SCOPED_TRACE(data.size());
        EXPECT_EQ(decode(encode(data), data.size()), data);
    }
}

TEST(Lh5Coder, EmptyInputGivesNoCodedBytes) {
    // No header, no block: empty input codes to zero bytes and decodes to zero bytes.
    EXPECT_TRUE(encode({}).empty());
    EXPECT_TRUE(decode({}, 0).empty());
}

TEST(Lh5Coder, OneByteIsOneBlockInTheSingleSymbolForms) {
    // size 1; code-length table and literal table in the single-symbol form
    // (symbol 'A'); position table single symbol 0; 'A' takes no bits.
    const auto expected = bits({{1, 16}, {0, 5}, {0, 5}, {0, 9}, {'A', 9}, {0, 4}, {0, 4}});
    EXPECT_EQ(encode({'A'}), expected);
}

TEST(Lh5Coder, ThreeHundredEqualBytesAreALiteralAndTwoMatches) {
    // The reference coder writes exactly this stream for the same input.
    const auto input = readFile(testDataPath("lh5/input/run300.bin"));
    EXPECT_EQ(encode(input), readFile(testDataPath("lh5/coded/run300.bin.lh5")));
}

// The match finder has been made faster several times; every output byte
// must stay as the first, plain version of the encoder wrote it. These
// digests of its output pin that down over inputs that reach every part of
// the coder: window slides, matches at the window's distance, full-length
// matches, incompressible blocks and every block flush.
TEST(Lh5Coder, OutputStaysBitForBitWhatTheFirstEncoderWrote) {
    // A 64-bit FNV-1a hash of the coded bytes.
    const auto fnv = [](const std::vector<std::uint8_t>& bytes) {
        std::uint64_t h = 1469598103934665603ULL;
        for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ULL;
        return h;
    };
    const auto repeatedAtWindowDistance = [] {
        const auto block = randomBytes(8192, 5);
        std::vector<std::uint8_t> data;
        for (int i = 0; i < 3; ++i) data.insert(data.end(), block.begin(), block.end());
        return data;
    };
    const auto textWithLongRepeats = [] {
        auto data = textBytes(60000, 11);
        const std::vector<std::uint8_t> chunk(data.begin() + 1000, data.begin() + 1700);
        // A 700-byte chunk is copied every 9000 bytes from offset 5000 while it fits, giving 7
        // copies, at 5000 through 59000.
        for (std::size_t at = 5000; at + chunk.size() < data.size(); at += 9000)
            std::copy(chunk.begin(), chunk.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
        return data;
    };
    struct Case {
        std::string name;
        std::vector<std::uint8_t> input;
        std::size_t codedSize;
        std::uint64_t digest;
    };
    const auto vector = [](const char* name) { return readFile(testDataPath(std::string("lh5/input/") + name)); };
    const std::vector<Case> cases = {
        {"gpl3.txt", vector("gpl3.txt"), 12647, 0x695f25e6cad9d7cULL},
        {"words100k.txt", vector("words100k.txt"), 16149, 0xa8c0c78c3814b32aULL},
        {"mixed70k.bin", vector("mixed70k.bin"), 9641, 0xdfda3ec02cb01d71ULL},
        {"exact16384.bin", vector("exact16384.bin"), 2928, 0x5a7a90af652b280cULL},
        {"exact24576.bin", vector("exact24576.bin"), 1080, 0xe0bbf793a7bda35dULL},
        {"far.bin", vector("far.bin"), 16973, 0xada37b39a082b8e5ULL},
        {"text", textBytes(200000, 3), 29407, 0xd6afda9b5f6afb49ULL},
        {"random", randomBytes(30000, 9), 30143, 0xd68f6cfecefae12cULL},
        {"window distance", repeatedAtWindowDistance(), 24664, 0x9203f54384f96acfULL},
        {"long repeats", textWithLongRepeats(), 9002, 0x5b60b6e5dc698fcfULL},
        {"run", std::vector<std::uint8_t>(70000, 'x'), 46, 0x5294243a0b2f76f9ULL},
    };
    for (const auto& c : cases) {
        const auto coded = encode(c.input);
        // The size is checked on its own so a length change shows plainly beside the digest.
        EXPECT_EQ(coded.size(), c.codedSize) << c.name;
        // Prints the digest actually produced, in hex, next to the mismatch.
        EXPECT_EQ(fnv(coded), c.digest) << c.name << std::hex << " digest 0x" << fnv(coded);
    }
}

TEST(Lh5Coder, CodeLengthsThatDoNotFillTheCodeSpaceAreRejected) {
    // One block whose code-length table has a single length-1 code.
    const auto coded = bits({{1, 16}, {1, 5}, {1, 3}, {0, 16}});
    // A single length-1 code fills only half the code space, so building the decode table must
    // throw.
    EXPECT_THROW(decode(coded, 10), ELZHBadDecodeTable);
}

TEST(Lh5Coder, DamagedStreamsEndInOutputOrTheTableError) {
    // Every 97th byte is flipped in turn; any outcome other than returned output or
    // ELZHBadDecodeTable fails the test.
    const auto good = encode(textBytes(30000, 8));
    for (std::size_t at = 0; at < good.size(); at += 97) {
        auto damaged = good;
        damaged[at] ^= 0xFF;
        try {
            const auto out = decode(damaged, 30000);
            EXPECT_GE(out.size(), 0u);
        } catch (const ELZHBadDecodeTable&) {
        }
    }
    // Random bytes with a large claimed size stop when the coded data runs out.
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        try {
            // Claims 1 GiB of output from 64 bytes, so decoding must stop when its input runs out.
            const auto out = decode(randomBytes(64, seed), 1u << 30);
            EXPECT_LT(out.size(), 1u << 30);
        } catch (const ELZHBadDecodeTable&) {
        }
    }
}
