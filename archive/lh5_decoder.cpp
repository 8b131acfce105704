// The -lh5- decoder. It reads any -lh5- stream, and treats its input as
// untrusted: every count and length read from the stream is checked before
// it indexes a table, and a stream stops at the first bit it would take from
// past the end of the coded data. Complete streams never do: each block says
// how many symbols it holds, and the encoder fills only the last byte with
// at most seven bits, far too few for another block header. So output made
// from bits past the end (the zero bits the format speaks of) would always
// be made up, and a header that promises more than the data holds is damage.
//
// Speed: the bits sit in a 64-bit buffer topped up once per symbol, so one
// literal or match (at most 16 + 16 + 12 bits) never waits for a byte; codes
// up to the table widths are found with one lookup; and the output is built
// in a linear buffer that keeps the last 8 KiB in front of it as the window,
// so that matches copy runs of bytes and the output leaves in large blocks.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "archive/coders.h"
#include "archive/lh5_format.h"

namespace quillora {
namespace {

using namespace lh5;

constexpr int kCTableBits = 12;
constexpr int kPtTableBits = 8;
constexpr int kTreeNodes = 2 * kNC - 1;  // 1019

// The output buffer: the window (the last kDictionarySize bytes produced),
// then room for a block of new output, then room for one match that starts
// just before the block is full.
constexpr std::size_t kOutputBlock = 1 << 16;
// (Matches are copied in 8-byte steps and may write up to 7 bytes past
// their end; those bytes are written again before they count.)
constexpr std::size_t kOutputBuffer = kDictionarySize + kOutputBlock + kMaxMatch + 8;

// Signals that the coded data ended before the promised size was reached.
struct DataExhausted {};

}  // namespace

class Lh5Decoder {
public:
    Lh5Decoder(ByteIO& io, std::uint64_t size) : io_(io), size_(size) {
        // The window starts as spaces: a match may reach back before the
        // first byte produced.
        std::memset(out_.data(), ' ', kDictionarySize);
    }

    void run() {
        while (step()) {
        }
    }

    // Decodes until a block of output has been handed on, or to the end;
    // false once everything is out.
    bool step() {
        if (done_) return false;
        std::size_t pos = pos_;
        std::uint64_t produced = produced_;
        try {
            while (produced < size_) {
                topUp();
                const unsigned c = decodeC();
                if (c < 256) {
                    out_[pos++] = static_cast<std::uint8_t>(c);
                    ++produced;
                } else {
                    const std::size_t length = c - (256 - kThreshold);
                    const std::size_t distance = decodeP() + 1;  // at most kDictionarySize
                    std::uint8_t* to = out_.data() + pos;
                    const std::uint8_t* from = to - distance;
                    if (distance >= 8) {
                        for (std::size_t k = 0; k < length; k += 8) std::memcpy(to + k, from + k, 8);
                    } else if (distance == 1) {
                        std::memset(to, *from, length);
                    } else {
                        // The copy overlaps the bytes it is producing.
                        for (std::size_t k = 0; k < length; ++k) to[k] = from[k];
                    }
                    pos += length;
                    produced += length;
                }
                if (pos >= kDictionarySize + kOutputBlock) {
                    pos_ = flush(pos);
                    produced_ = produced;
                    return true;
                }
            }
        } catch (const DataExhausted&) {
            // The caller sees the short output and reports the damage.
        } catch (...) {
            done_ = true;
            flush(pos);  // what was produced before the damage, as it was produced
            throw;
        }
        done_ = true;
        flush(pos);
        return false;
    }

private:
    // Hands the new bytes on and keeps the last kDictionarySize as the window.
    std::size_t flush(std::size_t pos) {
        if (pos == kDictionarySize) return pos;
        io_.emitBlock(out_.data() + kDictionarySize, pos - kDictionarySize);
        std::memmove(out_.data(), out_.data() + pos - kDictionarySize, kDictionarySize);
        return kDictionarySize;
    }

    // ---- bit reader -------------------------------------------------------
    // bitBuffer_ holds bitCount_ bits, the next one highest; the last padBits_
    // of them lie past the coded data (zeros).
    std::uint8_t nextByte() {
        if (inPos_ == inEnd_) {
            inEnd_ = io_.fetchBlock(in_.data(), in_.size());
            inPos_ = 0;
            if (inEnd_ == 0) {
                padBits_ += 8;
                return 0;
            }
        }
        return in_[inPos_++];
    }
    // Makes at least 57 bits available.
    void topUp() {
        if (bitCount_ > 56) return;
        if (inEnd_ - inPos_ >= 8) {
            const int take = (64 - bitCount_) / 8;
            for (int k = 0; k < take; ++k) bitBuffer_ = (bitBuffer_ << 8) | in_[inPos_++];
            bitCount_ += 8 * take;
            return;
        }
        while (bitCount_ <= 56) {
            bitBuffer_ = (bitBuffer_ << 8) | nextByte();
            bitCount_ += 8;
        }
    }
    unsigned peek(int n) {
        if (bitCount_ < n) topUp();
        return static_cast<unsigned>(bitBuffer_ >> (bitCount_ - n)) & ((1U << n) - 1);
    }
    // Takes n bits; taking one that lies past the coded data ends the run.
    // (Looking at such bits, as the table lookups do near the end, is fine.)
    void drop(int n) {
        if (bitCount_ < n) topUp();
        if (n > bitCount_ - padBits_) throw DataExhausted{};
        bitCount_ -= n;
    }
    unsigned getBits(int n) {
        if (n == 0) return 0;
        const unsigned v = peek(n);
        drop(n);
        return v;
    }

    // ---- tables ------------------------------------------------------------
    [[noreturn]] static void badTable() { throw ELZHBadDecodeTable(); }

    // Builds a lookup table of 2^tableBits entries; codes longer than the
    // table width continue in the left/right tree.
    void makeTable(int nchar, const std::uint8_t* bitLength, int tableBits, std::uint16_t* table) {
        std::array<std::uint32_t, 17> count{}, weight{};
        std::array<std::uint32_t, 18> start{};
        for (int i = 0; i < nchar; ++i) ++count[bitLength[i]];
        start[1] = 0;
        for (int i = 1; i <= 16; ++i) start[i + 1] = start[i] + (count[i] << (16 - i));
        if (start[17] != (1U << 16)) badTable();

        const int jutBits = 16 - tableBits;
        int i = 1;
        for (; i <= tableBits; ++i) {
            start[i] >>= jutBits;
            weight[i] = 1U << (tableBits - i);
        }
        for (; i <= 16; ++i) weight[i] = 1U << (16 - i);
        std::fill(table, table + (1 << tableBits), 0);

        int avail = nchar;
        const std::uint32_t mask = 1U << (15 - tableBits);
        for (int ch = 0; ch < nchar; ++ch) {
            const int len = bitLength[ch];
            if (len == 0) continue;
            const std::uint32_t nextCode = start[len] + weight[len];
            if (len <= tableBits) {
                for (std::uint32_t k = start[len]; k < nextCode; ++k) table[k] = static_cast<std::uint16_t>(ch);
            } else {
                std::uint32_t k = start[len];
                std::uint16_t* p = &table[k >> jutBits];
                for (int n = len - tableBits; n != 0; --n) {
                    if (*p == 0) {
                        if (avail >= kTreeNodes) badTable();
                        right_[avail] = left_[avail] = 0;
                        *p = static_cast<std::uint16_t>(avail++);
                    }
                    p = (k & mask) ? &right_[*p] : &left_[*p];
                    k <<= 1;
                }
                *p = static_cast<std::uint16_t>(ch);
            }
            start[len] = nextCode;
        }
    }

    // Follows a code longer than the table width through the tree.
    unsigned walkTree(unsigned j, int limit, int tableBits) {
        const unsigned bits = peek(16);
        unsigned mask = 1U << (15 - tableBits);
        while (j >= static_cast<unsigned>(limit)) {
            if (mask == 0 || j >= static_cast<unsigned>(kTreeNodes)) badTable();
            j = (bits & mask) ? right_[j] : left_[j];
            mask >>= 1;
        }
        return j;
    }

    void readPtLen(int nn, int nbit, int special) {
        const int n = static_cast<int>(getBits(nbit));
        if (n == 0) {
            const unsigned c = getBits(nbit);
            if (c >= static_cast<unsigned>(nn)) badTable();
            std::fill(ptLen_.begin(), ptLen_.begin() + nn, 0);
            std::fill(ptTable_.begin(), ptTable_.end(), static_cast<std::uint16_t>(c));
            return;
        }
        if (n > nn) badTable();
        int i = 0;
        while (i < n) {
            int c = static_cast<int>(peek(3));
            if (c == 7) {
                const unsigned bits = peek(16);
                unsigned mask = 1U << 12;
                while (mask & bits) {
                    mask >>= 1;
                    ++c;
                }
                if (c > kMaxCodeLength) badTable();
            }
            drop(c < 7 ? 3 : c - 3);
            ptLen_[i++] = static_cast<std::uint8_t>(c);
            if (i == special) {
                int zeros = static_cast<int>(getBits(2));
                while (--zeros >= 0 && i < nn) ptLen_[i++] = 0;
            }
        }
        while (i < nn) ptLen_[i++] = 0;
        makeTable(nn, ptLen_.data(), kPtTableBits, ptTable_.data());
    }

    void readCLen() {
        const int n = static_cast<int>(getBits(kCBits));
        if (n == 0) {
            const unsigned c = getBits(kCBits);
            if (c >= static_cast<unsigned>(kNC)) badTable();
            cLen_.fill(0);
            std::fill(cTable_.begin(), cTable_.end(), static_cast<std::uint16_t>(c));
            return;
        }
        if (n > kNC) badTable();
        int i = 0;
        while (i < n) {
            unsigned c = ptTable_[peek(kPtTableBits)];
            if (c >= static_cast<unsigned>(kNT)) c = walkTree(c, kNT, kPtTableBits);
            drop(ptLen_[c]);
            if (c <= 2) {
                int count;
                if (c == 0) {
                    count = 1;
                } else if (c == 1) {
                    count = static_cast<int>(getBits(4)) + 3;
                } else {
                    count = static_cast<int>(getBits(kCBits)) + 20;
                }
                if (i + count > kNC) badTable();
                while (--count >= 0) cLen_[i++] = 0;
            } else {
                cLen_[i++] = static_cast<std::uint8_t>(c - 2);
            }
        }
        while (i < kNC) cLen_[i++] = 0;
        makeTable(kNC, cLen_.data(), kCTableBits, cTable_.data());
    }

    unsigned decodeC() {
        if (blockSize_ == 0) {
            blockSize_ = getBits(16);
            if (blockSize_ == 0) blockSize_ = 0x10000;  // the count wraps, as in every -lh5- decoder
            readPtLen(kNT, kTBits, 3);
            readCLen();
            readPtLen(kNP, kPBits, -1);
            topUp();
        }
        --blockSize_;
        unsigned j = cTable_[peek(kCTableBits)];
        if (j >= static_cast<unsigned>(kNC)) j = walkTree(j, kNC, kCTableBits);
        drop(cLen_[j]);
        return j;
    }

    unsigned decodeP() {
        unsigned j = ptTable_[peek(kPtTableBits)];
        if (j >= static_cast<unsigned>(kNP)) j = walkTree(j, kNP, kPtTableBits);
        drop(ptLen_[j]);
        if (j != 0) j = (1U << (j - 1)) + getBits(static_cast<int>(j - 1));
        return j;
    }

    ByteIO& io_;
    const std::uint64_t size_;
    std::size_t pos_ = kDictionarySize;
    std::uint64_t produced_ = 0;
    bool done_ = false;
    std::array<std::uint8_t, kOutputBuffer> out_{};
    std::array<std::uint8_t, 4096> in_{};
    std::size_t inPos_ = 0, inEnd_ = 0;
    std::uint64_t bitBuffer_ = 0;
    int bitCount_ = 0;
    int padBits_ = 0;
    std::uint32_t blockSize_ = 0;
    std::array<std::uint16_t, 1 << kCTableBits> cTable_{};
    std::array<std::uint16_t, 1 << kPtTableBits> ptTable_{};
    std::array<std::uint8_t, kNC> cLen_{};
    std::array<std::uint8_t, kNPT> ptLen_{};
    std::array<std::uint16_t, kTreeNodes> left_{}, right_{};
};

void lh5Decode(ByteIO& io, std::uint64_t size) {
    auto decoder = std::make_unique<Lh5Decoder>(io, size);
    decoder->run();
}

Lh5Stream::Lh5Stream(ByteIO& io, std::uint64_t size) : decoder_(std::make_unique<Lh5Decoder>(io, size)) {}

Lh5Stream::~Lh5Stream() = default;

bool Lh5Stream::Step() { return decoder_->step(); }

}  // namespace quillora
