// The -lh5- encoder: a one-step lazy LZ77 over an 8 KiB window whose match
// finder is a PATRICIA tree, followed by static Huffman coding in blocks of
// up to 16 KiB of buffered items. Every choice below (tree shape, lazy rule,
// block flush point, heap order, length limiting) decides the exact output
// bits, so none of them may change.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/coders.h"
#include "archive/lh5_format.h"

namespace quillora {
namespace {

using namespace lh5;

constexpr int kWindowBytes = 2 * kDictionarySize + kMaxMatch;   // 16640
constexpr int kFirstPosition = kDictionarySize + kMaxMatch;     // 8448
constexpr int kMaxHash = 3 * kDictionarySize + (kDictionarySize / 512 + 1) * 255;  // 28911
constexpr int kNil = 0;
constexpr int kPercolate = 0x8000;  // "most recent position" still to be pushed down
constexpr int kItemBufferSize = 16384;
constexpr int kFlushPoint = kItemBufferSize - 3 * 8;            // 16360

// Canonical Huffman code construction over symbol counts.
class HuffmanBuilder {
public:
    // Builds lengths and codes for `n` symbols; returns the root, which is
    // below n when fewer than two symbols are present (single-symbol form).
    int build(int n, std::uint32_t* freq, std::uint8_t* len, std::uint16_t* code) {
        n_ = n;
        freq_ = freq;
        len_ = len;
        int avail = n;
        heapSize_ = 0;
        heap_[1] = 0;
        for (int i = 0; i < n; ++i) {
            len[i] = 0;
            if (freq[i]) heap_[++heapSize_] = i;
        }
        if (heapSize_ < 2) {
            code[heap_[1]] = 0;
            return heap_[1];
        }
        for (int i = heapSize_ / 2; i >= 1; --i) downHeap(i);
        // Leaves in the order they leave the heap, rarest first.
        std::uint16_t* sorted = code;
        int k;
        do {
            const int i = heap_[1];
            if (i < n) *sorted++ = static_cast<std::uint16_t>(i);
            heap_[1] = heap_[heapSize_--];
            downHeap(1);
            const int j = heap_[1];
            if (j < n) *sorted++ = static_cast<std::uint16_t>(j);
            k = avail++;
            freq[k] = freq[i] + freq[j];
            heap_[1] = k;
            downHeap(1);
            left_[k] = i;
            right_[k] = j;
        } while (heapSize_ > 1);
        makeLengths(k, code);
        makeCodes(n, len, code);
        return k;
    }

private:
    void downHeap(int i) {
        const int k = heap_[i];
        int j;
        while ((j = 2 * i) <= heapSize_) {
            if (j < heapSize_ && freq_[heap_[j]] > freq_[heap_[j + 1]]) ++j;
            if (freq_[k] <= freq_[heap_[j]]) break;
            heap_[i] = heap_[j];
            i = j;
        }
        heap_[i] = k;
    }

    void countLengths(int node, int depth) {
        if (node < n_) {
            ++lengthCount_[std::min(depth, kMaxCodeLength)];
        } else {
            countLengths(left_[node], depth + 1);
            countLengths(right_[node], depth + 1);
        }
    }

    void makeLengths(int root, const std::uint16_t* sorted) {
        lengthCount_.fill(0);
        countLengths(root, 0);
        std::uint32_t cum = 0;
        for (int i = kMaxCodeLength; i > 0; --i) cum += lengthCount_[i] << (kMaxCodeLength - i);
        // Codes deeper than 16 bits were counted as 16: rebalance until the
        // lengths fill the code space exactly.
        while (cum != (1U << kMaxCodeLength)) {
            --lengthCount_[kMaxCodeLength];
            for (int i = kMaxCodeLength - 1; i > 0; --i) {
                if (lengthCount_[i] != 0) {
                    --lengthCount_[i];
                    lengthCount_[i + 1] += 2;
                    break;
                }
            }
            --cum;
        }
        for (int i = kMaxCodeLength; i > 0; --i) {
            for (int k = lengthCount_[i]; k > 0; --k) len_[*sorted++] = static_cast<std::uint8_t>(i);
        }
    }

    static void makeCodes(int n, const std::uint8_t* len, std::uint16_t* code) {
        std::array<std::uint32_t, 18> count{}, start{};
        for (int i = 0; i < n; ++i) ++count[len[i]];
        start[1] = 0;
        for (int i = 1; i <= kMaxCodeLength; ++i) start[i + 1] = (start[i] + count[i]) << 1;
        for (int i = 0; i < n; ++i) code[i] = static_cast<std::uint16_t>(start[len[i]]++);
    }

    int n_ = 0, heapSize_ = 0;
    std::uint32_t* freq_ = nullptr;
    std::uint8_t* len_ = nullptr;
    std::array<int, kNC + 1> heap_{};
    std::array<int, 2 * kNC - 1> left_{}, right_{};
    std::array<std::uint32_t, kMaxCodeLength + 1> lengthCount_{};
};

class Lh5Encoder {
public:
    explicit Lh5Encoder(ByteIO& io) : io_(io) {}

    void run() {
        std::fill(text_.begin(), text_.end(), std::uint8_t(' '));
        remainder_ = load(kFirstPosition, kDictionarySize);
        if (remainder_ == 0) return;  // empty input: no coded bytes at all
        initTree();
        matchLength_ = 0;
        pos_ = kFirstPosition;
        insertNode();
        if (matchLength_ > remainder_) matchLength_ = remainder_;
        while (remainder_ > 0) {
            const int lastLength = matchLength_;
            const int lastPosition = matchPosition_;
            nextMatch();
            if (matchLength_ > remainder_) matchLength_ = remainder_;
            if (matchLength_ > lastLength || lastLength < kThreshold) {
                output(text_[pos_ - 1], 0);
            } else {
                output(static_cast<unsigned>(lastLength + (256 - kThreshold)),
                       static_cast<unsigned>((pos_ - lastPosition - 2) & (kDictionarySize - 1)));
                for (int n = lastLength - 1; n > 0; --n) nextMatch();
                if (matchLength_ > remainder_) matchLength_ = remainder_;
            }
        }
        sendBlock();
        putBits(7, 0);  // completes the last byte; a lone 7 zero bits are dropped
    }

private:
    // ---- input --------------------------------------------------------
    int load(int at, int count) {
        int n = 0;
        while (n < count) {
            const std::uint8_t b = io_.fetch();
            if (io_.inputEnded()) break;
            text_[at + n++] = b;
        }
        return n;
    }

    void nextMatch() {
        --remainder_;
        if (++pos_ == 2 * kDictionarySize) {
            std::memmove(&text_[0], &text_[kDictionarySize], kDictionarySize + kMaxMatch);
            const int n = load(kFirstPosition, kDictionarySize);
            if (n < kDictionarySize) text_[kFirstPosition + n] = 0;
            remainder_ += n;
            pos_ = kDictionarySize;
        }
        deleteNode();
        insertNode();
    }

    // ---- match finder ---------------------------------------------------
    // Nodes: 1..8191 internal nodes, 8192..8447 roots (one per first byte),
    // 8192..16383 leaves (window positions; a leaf and a root may share a
    // number, but roots never have parents and leaves never have levels).
    static int hash(int node, int c) { return node + (c << (kDictionaryBits - 9)) + 2 * kDictionarySize; }

    void initTree() {
        for (int i = kDictionarySize; i <= kDictionarySize + 255; ++i) {
            level_[i] = 1;
            position_[i] = kNil;
        }
        for (int i = kDictionarySize; i < 2 * kDictionarySize; ++i) parent_[i] = kNil;
        avail_ = 1;
        for (int i = 1; i < kDictionarySize - 1; ++i) next_[i] = i + 1;
        next_[kDictionarySize - 1] = kNil;
        for (int i = 2 * kDictionarySize; i <= kMaxHash; ++i) next_[i] = kNil;
    }

    int child(int q, int c) {
        int r = next_[hash(q, c)];
        parent_[kNil] = q;  // sentinel ends the chain
        while (parent_[r] != q) r = next_[r];
        return r;
    }

    void makeChild(int q, int c, int r) {
        const int h = hash(q, c);
        const int t = next_[h];
        next_[h] = r;
        next_[r] = t;
        prev_[t] = r;
        prev_[r] = h;
        parent_[r] = q;
        ++childCount_[q];
    }

    void split(int old) {
        const int node = avail_;
        avail_ = next_[node];
        childCount_[node] = 0;
        int t = prev_[old];
        prev_[node] = t;
        next_[t] = node;
        t = next_[old];
        next_[node] = t;
        prev_[t] = node;
        parent_[node] = parent_[old];
        level_[node] = matchLength_;
        position_[node] = pos_;
        makeChild(node, text_[matchPosition_ + matchLength_], old);
        makeChild(node, text_[pos_ + matchLength_], pos_);
    }

    void insertNode() {
        int q, r;
        if (matchLength_ >= 4) {
            // The new string shares at least matchLength - 1 bytes with the
            // string after the previous match: start below the root.
            --matchLength_;
            r = (matchPosition_ + 1) | kDictionarySize;
            while ((q = parent_[r]) == kNil) r = next_[r];
            while (level_[q] >= matchLength_) {
                r = q;
                q = parent_[q];
            }
            int t = q;
            while (position_[t] & kPercolate) {
                position_[t] = pos_;
                t = parent_[t];
            }
            if (t < kDictionarySize) position_[t] = pos_ | kPercolate;
        } else {
            q = text_[pos_] + kDictionarySize;
            const int c = text_[pos_ + 1];
            if ((r = child(q, c)) == kNil) {
                makeChild(q, c, pos_);
                matchLength_ = 1;
                return;
            }
            matchLength_ = 2;
        }
        for (;;) {
            int limit;
            if (r >= kDictionarySize) {
                limit = kMaxMatch;
                matchPosition_ = r;
            } else {
                limit = level_[r];
                matchPosition_ = position_[r] & ~kPercolate;
            }
            if (matchPosition_ >= pos_) matchPosition_ -= kDictionarySize;
            const std::uint8_t* t1 = &text_[pos_ + matchLength_];
            const std::uint8_t* t2 = &text_[matchPosition_ + matchLength_];
            // Compare eight bytes at a time; the first differing byte is
            // found from the lowest set bit of the difference.
            while (limit - matchLength_ >= 8) {
                std::uint64_t a, b;
                std::memcpy(&a, t1, 8);
                std::memcpy(&b, t2, 8);
                if (const std::uint64_t diff = a ^ b) {
                    matchLength_ += __builtin_ctzll(diff) / 8;
                    split(r);
                    return;
                }
                matchLength_ += 8;
                t1 += 8;
                t2 += 8;
            }
            while (matchLength_ < limit) {
                if (*t1 != *t2) {
                    split(r);
                    return;
                }
                ++matchLength_;
                ++t1;
                ++t2;
            }
            if (matchLength_ >= kMaxMatch) break;
            position_[r] = pos_;
            q = r;
            if ((r = child(q, *t1)) == kNil) {
                makeChild(q, *t1, pos_);
                return;
            }
            ++matchLength_;
        }
        // A full-length match: the new position replaces the old leaf, whose
        // next_ then leads to its successor.
        int t = prev_[r];
        prev_[pos_] = t;
        next_[t] = pos_;
        t = next_[r];
        next_[pos_] = t;
        prev_[t] = pos_;
        parent_[pos_] = q;
        parent_[r] = kNil;
        next_[r] = pos_;
    }

    void deleteNode() {
        if (parent_[pos_] == kNil) return;
        int r = prev_[pos_];
        int s = next_[pos_];
        next_[r] = s;
        prev_[s] = r;
        r = parent_[pos_];
        parent_[pos_] = kNil;
        if (r >= kDictionarySize || --childCount_[r] > 1) return;
        // r is left with one child: merge it into that child, first settling
        // its most recent position from the flagged values above it.
        int t = position_[r] & ~kPercolate;
        if (t >= pos_) t -= kDictionarySize;
        s = t;
        int q = parent_[r];
        int u;
        while ((u = position_[q]) & kPercolate) {
            u &= ~kPercolate;
            if (u >= pos_) u -= kDictionarySize;
            if (u > s) s = u;
            position_[q] = s | kDictionarySize;
            q = parent_[q];
        }
        if (q < kDictionarySize) {
            if (u >= pos_) u -= kDictionarySize;
            if (u > s) s = u;
            position_[q] = s | kDictionarySize | kPercolate;
        }
        s = child(r, text_[t + level_[r]]);
        t = prev_[s];
        u = next_[s];
        next_[t] = u;
        prev_[u] = t;
        t = prev_[r];
        next_[t] = s;
        prev_[s] = t;
        t = next_[r];
        prev_[t] = s;
        next_[s] = t;
        parent_[s] = parent_[r];
        parent_[r] = kNil;
        next_[r] = avail_;
        avail_ = r;
    }

    // ---- item buffer and blocks ------------------------------------------
    void output(unsigned c, unsigned p) {
        if ((outputMask_ >>= 1) == 0) {
            outputMask_ = 0x80;
            if (outputPos_ >= kFlushPoint) {
                sendBlock();
                outputPos_ = 0;
            }
            flagPos_ = outputPos_++;
            buffer_[flagPos_] = 0;
        }
        buffer_[outputPos_++] = static_cast<std::uint8_t>(c);
        ++cFreq_[c];
        if (c >= 256) {
            buffer_[flagPos_] |= static_cast<std::uint8_t>(outputMask_);
            buffer_[outputPos_++] = static_cast<std::uint8_t>(p >> 8);
            buffer_[outputPos_++] = static_cast<std::uint8_t>(p);
            ++pFreq_[bitLength(p)];
        }
    }

    static int bitLength(unsigned p) {
        int c = 0;
        while (p) {
            p >>= 1;
            ++c;
        }
        return c;
    }

    void countTFreq() {
        std::fill(tFreq_.begin(), tFreq_.end(), 0);
        int n = kNC;
        while (n > 0 && cLen_[n - 1] == 0) --n;
        int i = 0;
        while (i < n) {
            const int k = cLen_[i++];
            if (k == 0) {
                int count = 1;
                while (i < n && cLen_[i] == 0) {
                    ++i;
                    ++count;
                }
                if (count <= 2) {
                    tFreq_[0] += count;
                } else if (count <= 18) {
                    ++tFreq_[1];
                } else if (count == 19) {
                    ++tFreq_[0];
                    ++tFreq_[1];
                } else {
                    ++tFreq_[2];
                }
            } else {
                ++tFreq_[k + 2];
            }
        }
    }

    void writePtLen(int n, int nbit, int special) {
        while (n > 0 && ptLen_[n - 1] == 0) --n;
        putBits(nbit, static_cast<unsigned>(n));
        int i = 0;
        while (i < n) {
            const int k = ptLen_[i++];
            if (k <= 6) {
                putBits(3, static_cast<unsigned>(k));
            } else {
                putBits(k - 3, (1U << (k - 3)) - 2);
            }
            if (i == special) {
                while (i < 6 && ptLen_[i] == 0) ++i;
                putBits(2, static_cast<unsigned>((i - 3) & 3));
            }
        }
    }

    void writeCLen() {
        int n = kNC;
        while (n > 0 && cLen_[n - 1] == 0) --n;
        putBits(kCBits, static_cast<unsigned>(n));
        int i = 0;
        while (i < n) {
            const int k = cLen_[i++];
            if (k == 0) {
                int count = 1;
                while (i < n && cLen_[i] == 0) {
                    ++i;
                    ++count;
                }
                if (count <= 2) {
                    for (int j = 0; j < count; ++j) putCode(0);
                } else if (count <= 18) {
                    putCode(1);
                    putBits(4, static_cast<unsigned>(count - 3));
                } else if (count == 19) {
                    putCode(0);
                    putCode(1);
                    putBits(4, 15);
                } else {
                    putCode(2);
                    putBits(kCBits, static_cast<unsigned>(count - 20));
                }
            } else {
                putCode(k + 2);
            }
        }
    }

    void putCode(int t) { putBits(ptLen_[t], ptCode_[t]); }

    void sendBlock() {
        int root = huffman_.build(kNC, cFreq_.data(), cLen_.data(), cCode_.data());
        const unsigned size = cFreq_[root];
        putBits(16, size);
        if (root >= kNC) {
            countTFreq();
            root = huffman_.build(kNT, tFreq_.data(), ptLen_.data(), ptCode_.data());
            if (root >= kNT) {
                writePtLen(kNT, kTBits, 3);
            } else {
                putBits(kTBits, 0);
                putBits(kTBits, static_cast<unsigned>(root));
            }
            writeCLen();
        } else {
            putBits(kTBits, 0);
            putBits(kTBits, 0);
            putBits(kCBits, 0);
            putBits(kCBits, static_cast<unsigned>(root));
        }
        root = huffman_.build(kNP, pFreq_.data(), ptLen_.data(), ptCode_.data());
        if (root >= kNP) {
            writePtLen(kNP, kPBits, -1);
        } else {
            putBits(kPBits, 0);
            putBits(kPBits, static_cast<unsigned>(root));
        }
        int pos = 0;
        unsigned flags = 0;
        for (unsigned i = 0; i < size; ++i) {
            if (i % 8 == 0) {
                flags = buffer_[pos++];
            } else {
                flags <<= 1;
            }
            if (flags & 0x80) {
                const unsigned c = buffer_[pos++] + 256U;
                putBits(cLen_[c], cCode_[c]);
                unsigned k = static_cast<unsigned>(buffer_[pos++]) << 8;
                k += buffer_[pos++];
                const int bits = bitLength(k);
                putBits(ptLen_[bits], ptCode_[bits]);
                if (bits > 1) putBits(bits - 1, k & (0xFFFFU >> (17 - bits)));
            } else {
                const unsigned c = buffer_[pos++];
                putBits(cLen_[c], cCode_[c]);
            }
        }
        std::fill(cFreq_.begin(), cFreq_.begin() + kNC, 0);
        std::fill(pFreq_.begin(), pFreq_.begin() + kNP, 0);
    }

    // ---- bit writer -------------------------------------------------------
    void putBits(int n, unsigned x) {
        if (n == 0) return;
        bitBuffer_ = (bitBuffer_ << n) | (x & ((1U << n) - 1));
        bitCount_ += n;
        while (bitCount_ >= 8) {
            bitCount_ -= 8;
            io_.emit(static_cast<std::uint8_t>(bitBuffer_ >> bitCount_));
        }
    }

    ByteIO& io_;
    std::array<std::uint8_t, kWindowBytes> text_{};
    // Node numbers and positions fit 16 bits; small arrays keep the tree in cache.
    std::array<std::uint16_t, kDictionarySize + 256> level_{}, childCount_{}, position_{};
    std::array<std::uint16_t, 2 * kDictionarySize> parent_{}, prev_{};
    std::array<std::uint16_t, kMaxHash + 1> next_{};
    int pos_ = 0, matchPosition_ = 0, matchLength_ = 0, remainder_ = 0, avail_ = 1;

    std::array<std::uint8_t, kItemBufferSize> buffer_{};
    int outputPos_ = 0, flagPos_ = 0;
    unsigned outputMask_ = 0;

    HuffmanBuilder huffman_;
    std::array<std::uint32_t, 2 * kNC - 1> cFreq_{};
    std::array<std::uint32_t, 2 * kNP - 1> pFreq_{};
    std::array<std::uint32_t, 2 * kNT - 1> tFreq_{};
    std::array<std::uint8_t, kNC> cLen_{};
    std::array<std::uint16_t, kNC> cCode_{};
    std::array<std::uint8_t, kNPT> ptLen_{};
    std::array<std::uint16_t, kNPT> ptCode_{};

    std::uint64_t bitBuffer_ = 0;
    int bitCount_ = 0;
};

}  // namespace

void lh5Encode(ByteIO& io) {
    // About 300 KB of state: keep it off the stack.
    auto encoder = std::make_unique<Lh5Encoder>(io);
    encoder->run();
}

}  // namespace quillora
