// The -lh5- encoder: a one-step lazy LZ77 over an 8 KiB window whose match
// finder is a PATRICIA tree, followed by static Huffman coding in blocks of
// up to 16 KiB of buffered items. Every choice below (tree shape, lazy rule,
// block flush point, heap order, length limiting) decides the exact output
// bits, so none of them may change.
#include <algorithm>
#include <array>
#include <bit>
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
// A root's children are found in a table by their second byte. Other child
// lookups hash (node, byte) into chain heads numbered after the nodes;
// the chains only speed up finding the one child with a given first byte, so
// their layout has no effect on the output. prev_ holds heads in 16 bits, so
// every number up to 65535 that no node uses is a head: the more heads, the
// shorter the chains.
constexpr int kHashHeads = 65536 - 2 * kDictionarySize;
constexpr int kMaxHash = 2 * kDictionarySize + kHashHeads - 1;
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

// Forces inlining of the match finder's steps into the one loop that drives
// them, so that the cursor below stays in registers.
#define LH5_ALWAYS_INLINE [[gnu::always_inline]] inline

class Lh5Encoder {
public:
    explicit Lh5Encoder(ByteIO& io) : io_(io) {}

    void run() {
        std::fill(text_.begin(), text_.end(), std::uint8_t(' '));
        int remainder = load(kFirstPosition, kDictionarySize);
        if (remainder == 0) return;  // empty input: no coded bytes at all
        initTree();
        // A local cursor rather than members: byte stores into text_ and the
        // item buffer may alias any member, which would force a reload of
        // every member after each of them.
        Cursor k{kFirstPosition, 0, 0, 1};
        insertNode(k);
        if (k.matchLength > remainder) k.matchLength = remainder;
        while (remainder > 0) {
            const int lastLength = k.matchLength;
            const int lastPosition = k.matchPosition;
            nextMatch(k, remainder);
            if (k.matchLength > remainder) k.matchLength = remainder;
            if (k.matchLength > lastLength || lastLength < kThreshold) {
                output(text_[k.pos - 1], 0);
            } else {
                output(static_cast<unsigned>(lastLength + (256 - kThreshold)),
                       static_cast<unsigned>((k.pos - lastPosition - 2) & (kDictionarySize - 1)));
                for (int n = lastLength - 1; n > 0; --n) nextMatch(k, remainder);
                if (k.matchLength > remainder) k.matchLength = remainder;
            }
        }
        sendBlock();
        putBits(7, 0);  // completes the last byte; a lone 7 zero bits are dropped
    }

private:
    // The match finder's moving state.
    struct Cursor {
        int pos;            // window position being inserted
        int matchLength;    // longest match found for it
        int matchPosition;  // where that match starts
        int avail;          // head of the free internal-node list
    };

    // ---- input --------------------------------------------------------
    [[gnu::noinline]] int load(int at, int count) {
        int n = 0;
        while (n < count) {
            const std::size_t got = io_.fetchBlock(&text_[at + n], static_cast<std::size_t>(count - n));
            if (got == 0) break;  // the input has ended
            n += static_cast<int>(got);
        }
        return n;
    }

    [[gnu::noinline]] void slideWindow(int& remainder) {
        std::memmove(&text_[0], &text_[kDictionarySize], kDictionarySize + kMaxMatch);
        const int n = load(kFirstPosition, kDictionarySize);
        if (n < kDictionarySize) text_[kFirstPosition + n] = 0;
        remainder += n;
    }

    LH5_ALWAYS_INLINE void nextMatch(Cursor& k, int& remainder) {
        --remainder;
        if (++k.pos == 2 * kDictionarySize) [[unlikely]] {
            slideWindow(remainder);
            k.pos = kDictionarySize;
        }
        deleteNode(k.pos, k.avail);
        insertNode(k);
    }

    // ---- match finder ---------------------------------------------------
    // Nodes: 1..8191 internal nodes, 8192..8447 roots (one per first byte),
    // 8192..16383 leaves (window positions; a leaf and a root may share a
    // number, but roots never have parents and leaves never have levels).
    // Multiplicative hashing spreads the pairs well enough that most chains
    // hold a single entry; the product's top bits are scaled onto the heads.
    // The 256 bytes under one node always land on different heads, which
    // child() relies on, as it only checks the parent.
    static int hash(int node, int c) {
        const std::uint32_t key = static_cast<std::uint32_t>(node) << 8 | static_cast<std::uint32_t>(c);
        return static_cast<int>((static_cast<std::uint64_t>(key * 2654435761U) * kHashHeads) >> 32) + 2 * kDictionarySize;
    }

    void initTree() {
        for (int i = kDictionarySize; i <= kDictionarySize + 255; ++i) {
            level_[i] = 1;
            position_[i] = kNil;
        }
        for (int i = kDictionarySize; i < 2 * kDictionarySize; ++i) parent_[i] = kNil;
        for (int i = 1; i < kDictionarySize - 1; ++i) next_[i] = static_cast<std::uint16_t>(i + 1);
        next_[kDictionarySize - 1] = kNil;
        for (int i = 2 * kDictionarySize; i <= kMaxHash; ++i) next_[i] = kNil;
    }

    LH5_ALWAYS_INLINE int child(int q, int c) {
        int r = next_[hash(q, c)];
        parent_[kNil] = static_cast<std::uint16_t>(q);  // sentinel ends the chain
        while (parent_[r] != q) r = next_[r];
        return r;
    }

    LH5_ALWAYS_INLINE void makeChild(int q, int c, int r) {
        const int h = hash(q, c);
        const int t = next_[h];
        next_[h] = static_cast<std::uint16_t>(r);
        next_[r] = static_cast<std::uint16_t>(t);
        prev_[t] = static_cast<std::uint16_t>(r);
        prev_[r] = static_cast<std::uint16_t>(h);
        parent_[r] = static_cast<std::uint16_t>(q);
        ++childCount_[q];
        childXor_[q] ^= static_cast<std::uint16_t>(r);
    }

    // Children hang in doubly linked hash chains; these keep both links right.
    LH5_ALWAYS_INLINE void unlinkFromChain(int node) {
        const int before = prev_[node], after = next_[node];
        next_[before] = static_cast<std::uint16_t>(after);
        prev_[after] = static_cast<std::uint16_t>(before);
    }
    // Puts `node` where `old` stands in its chain.
    LH5_ALWAYS_INLINE void replaceInChain(int old, int node) {
        const int before = prev_[old], after = next_[old];
        prev_[node] = static_cast<std::uint16_t>(before);
        next_[before] = static_cast<std::uint16_t>(node);
        next_[node] = static_cast<std::uint16_t>(after);
        prev_[after] = static_cast<std::uint16_t>(node);
    }

    // A root's children sit in one table by their second byte; other nodes'
    // children hang in the hash chains.
    static int rootSlot(int root, int c) { return (root - kDictionarySize) << 8 | c; }
    LH5_ALWAYS_INLINE void unlinkChild(int parent, int node) {
        if (parent >= kDictionarySize) {
            rootChild_[rootSlot(parent, edge_[node])] = kNil;
        } else {
            unlinkFromChain(node);
        }
    }
    LH5_ALWAYS_INLINE void replaceChild(int parent, int old, int node) {
        if (parent >= kDictionarySize) {
            rootChild_[rootSlot(parent, edge_[old])] = static_cast<std::uint16_t>(node);
            edge_[node] = edge_[old];
        } else {
            replaceInChain(old, node);
        }
    }

    LH5_ALWAYS_INLINE void split(Cursor& k, int old) {
        const int node = k.avail;
        k.avail = next_[node];
        childCount_[node] = 0;
        childXor_[node] = 0;
        replaceChild(parent_[old], old, node);
        parent_[node] = parent_[old];
        childXor_[parent_[old]] ^= static_cast<std::uint16_t>(old ^ node);
        level_[node] = static_cast<std::uint16_t>(k.matchLength);
        position_[node] = static_cast<std::uint16_t>(k.pos);
        makeChild(node, text_[k.matchPosition + k.matchLength], old);
        makeChild(node, text_[k.pos + k.matchLength], k.pos);
    }

    LH5_ALWAYS_INLINE void insertNode(Cursor& k) {
        const int pos = k.pos;
        int matchLength = k.matchLength;
        int q, r;
        if (matchLength >= 4) {
            // The new string shares at least matchLength - 1 bytes with the
            // string after the previous match: start below the root.
            --matchLength;
            r = (k.matchPosition + 1) | kDictionarySize;
            while ((q = parent_[r]) == kNil) r = next_[r];
            while (level_[q] >= matchLength) {
                r = q;
                q = parent_[q];
            }
            int t = q;
            while (position_[t] & kPercolate) {
                position_[t] = static_cast<std::uint16_t>(pos);
                t = parent_[t];
            }
            if (t < kDictionarySize) position_[t] = static_cast<std::uint16_t>(pos | kPercolate);
        } else {
            q = text_[pos] + kDictionarySize;
            const int c = text_[pos + 1];
            if ((r = rootChild_[rootSlot(q, c)]) == kNil) {
                rootChild_[rootSlot(q, c)] = static_cast<std::uint16_t>(pos);
                edge_[pos] = static_cast<std::uint8_t>(c);
                parent_[pos] = static_cast<std::uint16_t>(q);
                k.matchLength = 1;
                return;
            }
            matchLength = 2;
        }
        int matchPosition;
        for (;;) {
            int limit;
            if (r >= kDictionarySize) {
                limit = kMaxMatch;
                matchPosition = r;
            } else {
                limit = level_[r];
                matchPosition = position_[r] & ~kPercolate;
            }
            if (matchPosition >= pos) matchPosition -= kDictionarySize;
            const std::uint8_t* t1 = &text_[pos + matchLength];
            const std::uint8_t* t2 = &text_[matchPosition + matchLength];
            // Compare eight bytes at a time; the first differing byte is
            // found from the lowest set bit of the difference.
            while (limit - matchLength >= 8) {
                std::uint64_t a, b;
                std::memcpy(&a, t1, 8);
                std::memcpy(&b, t2, 8);
                if (const std::uint64_t diff = a ^ b) {
                    matchLength += __builtin_ctzll(diff) / 8;
                    k.matchLength = matchLength;
                    k.matchPosition = matchPosition;
                    split(k, r);
                    return;
                }
                matchLength += 8;
                t1 += 8;
                t2 += 8;
            }
            while (matchLength < limit) {
                if (*t1 != *t2) {
                    k.matchLength = matchLength;
                    k.matchPosition = matchPosition;
                    split(k, r);
                    return;
                }
                ++matchLength;
                ++t1;
                ++t2;
            }
            if (matchLength >= kMaxMatch) break;
            position_[r] = static_cast<std::uint16_t>(pos);
            q = r;
            if ((r = child(q, *t1)) == kNil) {
                makeChild(q, *t1, pos);
                k.matchLength = matchLength;
                k.matchPosition = matchPosition;
                return;
            }
            ++matchLength;
        }
        k.matchLength = matchLength;
        k.matchPosition = matchPosition;
        // A full-length match: the new position replaces the old leaf, whose
        // next_ then leads to its successor.
        replaceChild(q, r, pos);
        childXor_[q] ^= static_cast<std::uint16_t>(r ^ pos);
        parent_[pos] = static_cast<std::uint16_t>(q);
        parent_[r] = kNil;
        next_[r] = static_cast<std::uint16_t>(pos);
    }

    LH5_ALWAYS_INLINE void deleteNode(int pos, int& avail) {
        if (parent_[pos] == kNil) return;
        const int r = parent_[pos];
        unlinkChild(r, pos);
        parent_[pos] = kNil;
        childXor_[r] ^= static_cast<std::uint16_t>(pos);
        if (r >= kDictionarySize || --childCount_[r] > 1) return;
        // r is left with one child: merge it into that child, first settling
        // its most recent position from the flagged values above it.
        int t = position_[r] & ~kPercolate;
        if (t >= pos) t -= kDictionarySize;
        int s = t;
        int q = parent_[r];
        int u;
        while ((u = position_[q]) & kPercolate) {
            u &= ~kPercolate;
            if (u >= pos) u -= kDictionarySize;
            if (u > s) s = u;
            position_[q] = static_cast<std::uint16_t>(s | kDictionarySize);
            q = parent_[q];
        }
        if (q < kDictionarySize) {
            if (u >= pos) u -= kDictionarySize;
            if (u > s) s = u;
            position_[q] = static_cast<std::uint16_t>(s | kDictionarySize | kPercolate);
        }
        s = childXor_[r];  // the one child left
        unlinkFromChain(s);
        replaceChild(parent_[r], r, s);
        parent_[s] = parent_[r];
        childXor_[parent_[r]] ^= static_cast<std::uint16_t>(r ^ s);
        parent_[r] = kNil;
        next_[r] = static_cast<std::uint16_t>(avail);
        avail = r;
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

    static int bitLength(unsigned p) { return static_cast<int>(std::bit_width(p)); }

    int usedLengths() const {
        int n = kNC;
        while (n > 0 && cLen_[n - 1] == 0) --n;
        return n;
    }

    // Walks the literal/length code lengths as the code-length symbols that
    // send them, in stream order: emit(symbol, extra bit count, extra bits).
    // Counting and sending both use it, so they cannot disagree.
    template <typename Emit>
    void forEachLengthSymbol(Emit&& emit) const {
        const int n = usedLengths();
        int i = 0;
        while (i < n) {
            const int k = cLen_[i++];
            if (k != 0) {
                emit(k + 2, 0, 0U);
                continue;
            }
            int count = 1;
            while (i < n && cLen_[i] == 0) {
                ++i;
                ++count;
            }
            if (count <= 2) {
                for (int j = 0; j < count; ++j) emit(0, 0, 0U);
            } else if (count <= 18) {
                emit(1, 4, static_cast<unsigned>(count - 3));
            } else if (count == 19) {  // one single zero, then a run of 18
                emit(0, 0, 0U);
                emit(1, 4, 15U);
            } else {
                emit(2, kCBits, static_cast<unsigned>(count - 20));
            }
        }
    }

    void countTFreq() {
        std::fill(tFreq_.begin(), tFreq_.end(), 0);
        forEachLengthSymbol([this](int t, int, unsigned) { ++tFreq_[t]; });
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
        putBits(kCBits, static_cast<unsigned>(usedLengths()));
        forEachLengthSymbol([this](int t, int width, unsigned extra) {
            putCode(t);
            if (width) putBits(width, extra);
        });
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
        sendItems(size);
        std::fill(cFreq_.begin(), cFreq_.begin() + kNC, 0);
        std::fill(pFreq_.begin(), pFreq_.begin() + kNP, 0);
    }

    // Codes the buffered items. The bit buffer lives in locals, and whole
    // bytes gather in a local array handed on in blocks: a store through
    // io_.emit could alias any member. Huffman codes never exceed
    // their lengths, so they need no masking, and all of one item's bits
    // (at most 16 + 16 + 12) fit the 64-bit buffer beside fewer than 8 old ones.
    void sendItems(unsigned size) {
        std::uint64_t bits = bitBuffer_;
        int count = bitCount_;
        const std::uint8_t* item = buffer_.data();
        unsigned flags = 0;
        constexpr int kStaged = 4096;
        std::uint8_t staged[kStaged];
        int ready = 0;
        for (unsigned i = 0; i < size; ++i) {
            if (i % 8 == 0) {
                flags = *item++;
            } else {
                flags <<= 1;
            }
            unsigned c = *item++;
            if (flags & 0x80) {
                c += 256;
                bits = (bits << cLen_[c]) | cCode_[c];
                count += cLen_[c];
                const unsigned p = static_cast<unsigned>(item[0]) << 8 | item[1];
                item += 2;
                const int n = bitLength(p);
                bits = (bits << ptLen_[n]) | ptCode_[n];
                count += ptLen_[n];
                if (n > 1) {
                    bits = (bits << (n - 1)) | (p & (0xFFFFU >> (17 - n)));
                    count += n - 1;
                }
            } else {
                bits = (bits << cLen_[c]) | cCode_[c];
                count += cLen_[c];
            }
            while (count >= 8) {
                count -= 8;
                staged[ready++] = static_cast<std::uint8_t>(bits >> count);
            }
            if (ready > kStaged - 8) {  // an item adds at most 6 bytes
                io_.emitBlock(staged, static_cast<std::size_t>(ready));
                ready = 0;
            }
        }
        io_.emitBlock(staged, static_cast<std::size_t>(ready));
        bitBuffer_ = bits;
        bitCount_ = count;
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
    // childXor_ is the XOR of a node's children's numbers: once a node is down
    // to one child, it names that child without a hash lookup.
    std::array<std::uint16_t, kDictionarySize + 256> level_{}, childCount_{}, childXor_{}, position_{};
    std::array<std::uint16_t, 2 * kDictionarySize> parent_{}, prev_{};
    std::array<std::uint8_t, 2 * kDictionarySize> edge_{};
    std::array<std::uint16_t, 256 * 256> rootChild_{};
    std::array<std::uint16_t, kMaxHash + 1> next_{};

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
    // About 430 KB of state: keep it off the stack.
    auto encoder = std::make_unique<Lh5Encoder>(io);
    encoder->run();
}

}  // namespace quillora
