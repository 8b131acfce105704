// "LZH" items: LZ77 over a 4 KiB ring buffer with an adaptive Huffman code
// for literals and match lengths, and a fixed prefix code for the upper bits
// of match distances (the LZHUF scheme). Only read by the program, but the
// encoder is kept so that such items can still be made and tested.
//
// All state lives in per-call objects: two compressors may run in two threads.
#include <array>
#include <cstdint>
#include <memory>

#include "archive/coders.h"

namespace quillora {

namespace {

constexpr int kWindow = 4096;       // ring buffer size; distances 0..4095
constexpr int kLongest = 60;        // longest match
constexpr int kThreshold = 2;       // matches up to this length go as literals
constexpr int kSymbols = 256 - kThreshold + kLongest;  // 314
constexpr int kNodes = kSymbols * 2 - 1;                // 627
constexpr int kRoot = kNodes - 1;                       // 626
constexpr unsigned kMaxFreq = 0x8000;
constexpr int kNil = kWindow;       // "no node" in the match finder
constexpr int kTrees = 4096;        // first byte x 16 hash values
constexpr int kSpaceFill = kWindow - kLongest;  // 4036 initial spaces
// The tail mirrors the first kLongest - 1 bytes so that a string running
// past the end of the ring can be compared without wrapping.
constexpr int kTextSize = kWindow + kLongest - 1;

// The prefix code for the upper 6 bits of a distance: 1 code of 3 bits,
// 3 of 4, 8 of 5, 12 of 6, 24 of 7 and 16 of 8 bits, canonical, starting
// with 000. The decoding tables map every 8-bit prefix of the bit stream to
// the value and the code's length.
struct PositionCode {
    std::array<std::uint8_t, 64> code{};  // left-aligned in 8 bits
    std::array<std::uint8_t, 64> length{};
    std::array<std::uint8_t, 256> value{};
    std::array<std::uint8_t, 256> valueLength{};
};

constexpr PositionCode makePositionCode() {
    PositionCode t;
    constexpr int counts[6] = {1, 3, 8, 12, 24, 16};
    unsigned code = 0;
    int len = 3, v = 0;
    for (int group = 0; group < 6; ++group, ++len) {
        if (group > 0) code <<= 1;
        for (int i = 0; i < counts[group]; ++i, ++v, ++code) {
            t.code[v] = static_cast<std::uint8_t>(code << (8 - len));
            t.length[v] = static_cast<std::uint8_t>(len);
            const unsigned first = code << (8 - len), span = 1u << (8 - len);
            for (unsigned b = first; b < first + span; ++b) {
                t.value[b] = static_cast<std::uint8_t>(v);
                t.valueLength[b] = static_cast<std::uint8_t>(len);
            }
        }
    }
    return t;
}

constexpr PositionCode kPosition = makePositionCode();

// The adaptive Huffman tree, kept in sibling order: nodes sorted by
// frequency, the two children of an inner node adjacent (first child even).
// Leaves are marked by a child value of kNodes + symbol.
class AdaptiveTree {
public:
    AdaptiveTree() {
        for (int i = 0; i < kSymbols; ++i) {
            freq_[i] = 1;
            son_[i] = i + kNodes;
            parent_[i + kNodes] = i;
        }
        for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
            freq_[j] = freq_[i] + freq_[i + 1];
            son_[j] = i;
            parent_[i] = parent_[i + 1] = j;
        }
        freq_[kNodes] = 0xffff;  // sentinel that stops the search in update()
        parent_[kRoot] = 0;
    }

    int root() const { return son_[kRoot]; }
    int son(int node) const { return son_[node]; }
    int leafNode(int symbol) const { return parent_[symbol + kNodes]; }
    int parent(int node) const { return parent_[node]; }

    // Counts one more occurrence of `symbol`, restoring the sibling order.
    void update(int symbol) {
        if (freq_[kRoot] >= kMaxFreq) rebuild();
        int c = parent_[symbol + kNodes];
        // Node 0 always holds the smallest leaf, so the root's parent entry 0
        // ends the walk.
        do {
            const unsigned k = ++freq_[c];
            int l = c + 1;
            if (k > freq_[l]) {
                while (k > freq_[++l]) {}
                --l;
                freq_[c] = freq_[l];
                freq_[l] = k;
                const int i = son_[c];
                parent_[i] = l;
                if (i < kNodes) parent_[i + 1] = l;
                const int j = son_[l];
                son_[l] = i;
                parent_[j] = c;
                if (j < kNodes) parent_[j + 1] = c;
                son_[c] = j;
                c = l;
            }
        } while ((c = parent_[c]) != 0);
    }

private:
    // Halves the frequencies and builds the inner nodes anew, keeping the
    // leaves in their current order.
    void rebuild() {
        int j = 0;
        for (int i = 0; i < kNodes; ++i) {
            if (son_[i] >= kNodes) {
                freq_[j] = (freq_[i] + 1) / 2;
                son_[j] = son_[i];
                ++j;
            }
        }
        for (int i = 0, n = kSymbols; n < kNodes; i += 2, ++n) {
            const unsigned f = freq_[i] + freq_[i + 1];
            int k = n - 1;
            while (f < freq_[k]) --k;
            ++k;  // after the equal ones
            for (int m = n; m > k; --m) {
                freq_[m] = freq_[m - 1];
                son_[m] = son_[m - 1];
            }
            freq_[k] = f;
            son_[k] = i;
        }
        for (int i = 0; i < kNodes; ++i) {
            const int k = son_[i];
            if (k >= kNodes) {
                parent_[k] = i;
            } else {
                parent_[k] = parent_[k + 1] = i;
            }
        }
    }

    std::array<unsigned, kNodes + 1> freq_{};
    std::array<int, kNodes + kSymbols> parent_{};  // per node, then per leaf
    std::array<int, kNodes> son_{};
};

// Bits most significant first; the last partial byte is padded with zeros.
class BitWriter {
public:
    explicit BitWriter(ByteIO& io) : io_(io) {}
    // Appends the low `length` bits of `code` (length up to 32).
    void put(std::uint32_t code, int length) {
        acc_ = (acc_ << length) | (code & ((std::uint64_t{1} << length) - 1));
        count_ += length;
        while (count_ >= 8) {
            count_ -= 8;
            io_.emit(static_cast<std::uint8_t>(acc_ >> count_));
        }
    }
    void finish() {
        if (count_ > 0) io_.emit(static_cast<std::uint8_t>(acc_ << (8 - count_)));
        count_ = 0;
    }

private:
    ByteIO& io_;
    std::uint64_t acc_ = 0;
    int count_ = 0;
};

// Bits most significant first; past the end of the coded data every bit
// reads as 0 (ByteIO answers 0 and counts the overrun). Bytes are fetched
// only when needed, so a complete stream is never read past its end.
class BitReader {
public:
    explicit BitReader(ByteIO& io) : io_(io) {}
    unsigned bit() {
        if (count_ == 0) {
            acc_ = io_.fetch();
            count_ = 8;
        }
        --count_;
        return (acc_ >> count_) & 1;
    }
    // Up to 8 bits.
    unsigned bits(int n) {
        if (count_ < n) {
            acc_ = (acc_ << 8) | io_.fetch();
            count_ += 8;
        }
        count_ -= n;
        return (acc_ >> count_) & ((1u << n) - 1);
    }

private:
    ByteIO& io_;
    std::uint32_t acc_ = 0;
    int count_ = 0;
};

// Encoder state: ring buffer, adaptive tree and the match finder's binary
// search trees. Positions 0..kWindow-1 are nodes; kWindow + 1 + t is the
// root of tree t (only its right child is used).
struct Encoder {
    explicit Encoder(ByteIO& io) : out(io) {}

    BitWriter out;
    AdaptiveTree tree;
    std::array<std::uint8_t, kTextSize> text{};
    std::array<std::int16_t, kWindow + 1 + kTrees> left{}, right{};
    std::array<std::int16_t, kWindow + 1> dad{};
    int matchLength = 0, matchPosition = 0;

    void initTrees() {
        for (int i = kWindow + 1; i <= kWindow + kTrees; ++i) right[i] = kNil;
        for (int i = 0; i < kWindow; ++i) dad[i] = kNil;
    }

    // Tree by first byte and a 4-bit hash of the next two: keeps trees small.
    static int treeOf(const std::uint8_t* key) {
        const unsigned x = key[1] ^ key[2];
        return key[0] + 256 * ((x ^ (x >> 4)) & 15);
    }

    // Inserts position r and leaves the longest match found on the way in
    // matchLength/matchPosition (the nearest among equally long ones). A
    // string equal over all kLongest bytes replaces the older node.
    void insert(int r) {
        const std::uint8_t* key = &text[r];
        int p = kWindow + 1 + treeOf(key);
        int cmp = 1;
        right[r] = left[r] = kNil;
        matchLength = 0;
        for (;;) {
            if (cmp >= 0) {
                if (right[p] != kNil) {
                    p = right[p];
                } else {
                    right[p] = static_cast<std::int16_t>(r);
                    dad[r] = static_cast<std::int16_t>(p);
                    return;
                }
            } else {
                if (left[p] != kNil) {
                    p = left[p];
                } else {
                    left[p] = static_cast<std::int16_t>(r);
                    dad[r] = static_cast<std::int16_t>(p);
                    return;
                }
            }
            // All strings of a tree share their first byte.
            int i = 1;
            cmp = 0;
            for (; i < kLongest; ++i) {
                cmp = key[i] - text[p + i];
                if (cmp != 0) break;
            }
            if (i > kThreshold) {
                const int distance = ((r - p) & (kWindow - 1)) - 1;
                if (i > matchLength) {
                    matchPosition = distance;
                    matchLength = i;
                    if (matchLength >= kLongest) break;
                } else if (i == matchLength && distance < matchPosition) {
                    matchPosition = distance;
                }
            }
        }
        // Replace p by r.
        dad[r] = dad[p];
        left[r] = left[p];
        right[r] = right[p];
        dad[left[p]] = static_cast<std::int16_t>(r);
        dad[right[p]] = static_cast<std::int16_t>(r);
        if (right[dad[p]] == p) {
            right[dad[p]] = static_cast<std::int16_t>(r);
        } else {
            left[dad[p]] = static_cast<std::int16_t>(r);
        }
        dad[p] = kNil;
    }

    void remove(int p) {
        if (dad[p] == kNil) return;  // not in any tree
        int q;
        if (right[p] == kNil) {
            q = left[p];
        } else if (left[p] == kNil) {
            q = right[p];
        } else {
            // Two children: the in-order predecessor takes p's place.
            q = left[p];
            if (right[q] != kNil) {
                do {
                    q = right[q];
                } while (right[q] != kNil);
                right[dad[q]] = left[q];
                dad[left[q]] = dad[q];
                left[q] = left[p];
                dad[left[p]] = static_cast<std::int16_t>(q);
            }
            right[q] = right[p];
            dad[right[p]] = static_cast<std::int16_t>(q);
        }
        dad[q] = dad[p];
        if (right[dad[p]] == p) {
            right[dad[p]] = static_cast<std::int16_t>(q);
        } else {
            left[dad[p]] = static_cast<std::int16_t>(q);
        }
        dad[p] = kNil;
    }

    void encodeSymbol(int symbol) {
        // The code is read from the leaf up: odd node numbers are second
        // children (bit 1); the root's bit comes first.
        std::uint64_t code = 0;
        int length = 0;
        int k = tree.leafNode(symbol);
        do {
            code |= std::uint64_t{static_cast<unsigned>(k) & 1u} << length;
            ++length;
        } while ((k = tree.parent(k)) != kRoot);
        // The tree keeps the sibling property with a root frequency of at
        // most 0x8000, which bounds its depth by about 22 (Fibonacci
        // weights), so the code always fits in 32 bits.
        out.put(static_cast<std::uint32_t>(code), length);
        tree.update(symbol);
    }

    void encodePosition(int distance) {
        const int upper = distance >> 6;
        out.put(kPosition.code[upper] >> (8 - kPosition.length[upper]), kPosition.length[upper]);
        out.put(static_cast<std::uint32_t>(distance) & 0x3f, 6);
    }
};

}  // namespace

void lzhEncode(ByteIO& io) {
    auto e = std::make_unique<Encoder>(io);
    auto& text = e->text;
    e->initTrees();
    int s = 0, r = kSpaceFill;
    for (int i = 0; i < r; ++i) text[i] = ' ';
    int len = 0;
    bool ended = false;
    for (; len < kLongest; ++len) {
        const std::uint8_t c = io.fetch();
        if (io.inputEnded()) {
            ended = true;
            break;
        }
        text[r + len] = c;
    }
    if (len == 0) return;  // empty input: no coded bytes at all
    for (int i = 1; i <= kLongest; ++i) e->insert(r - i);
    e->insert(r);
    do {
        if (e->matchLength > len) e->matchLength = len;
        if (e->matchLength <= kThreshold) {
            e->matchLength = 1;
            e->encodeSymbol(text[r]);
        } else {
            e->encodeSymbol(255 - kThreshold + e->matchLength);
            e->encodePosition(e->matchPosition);
        }
        const int advance = e->matchLength;
        int i = 0;
        for (; i < advance && !ended; ++i) {
            const std::uint8_t c = io.fetch();
            if (io.inputEnded()) {
                ended = true;
                break;
            }
            e->remove(s);
            text[s] = c;
            if (s < kLongest - 1) text[s + kWindow] = c;
            s = (s + 1) & (kWindow - 1);
            r = (r + 1) & (kWindow - 1);
            e->insert(r);
        }
        for (; i < advance; ++i) {
            e->remove(s);
            s = (s + 1) & (kWindow - 1);
            r = (r + 1) & (kWindow - 1);
            if (--len) e->insert(r);
        }
    } while (len > 0);
    e->out.finish();
}

void lzhDecode(ByteIO& io, std::uint64_t size) {
    if (size == 0) return;
    struct Decoder {
        AdaptiveTree tree;
        std::array<std::uint8_t, kWindow> text{};
    };
    auto d = std::make_unique<Decoder>();
    auto& text = d->text;
    auto& tree = d->tree;
    BitReader in(io);
    for (int i = 0; i < kSpaceFill; ++i) text[i] = ' ';
    unsigned r = kSpaceFill;
    std::uint64_t produced = 0;
    // A complete stream never needs a bit from past its end (the reader
    // fetches a byte only for bits it takes). A symbol that did is made up
    // of the zero bits that stand in for missing data: the coded data ended
    // before `size` bytes were produced, and the output stays short.
    while (produced < size) {
        int c = tree.root();
        while (c < kNodes) c = tree.son(c + static_cast<int>(in.bit()));
        if (io.overrun() > 0) break;
        c -= kNodes;
        tree.update(c);
        if (c < 256) {
            io.emit(static_cast<std::uint8_t>(c));
            text[r] = static_cast<std::uint8_t>(c);
            r = (r + 1) & (kWindow - 1);
            ++produced;
        } else {
            const unsigned prefix = in.bits(8);
            const unsigned upper = kPosition.value[prefix];
            unsigned low = prefix;
            for (int extra = kPosition.valueLength[prefix] - 2; extra > 0; --extra) {
                low = (low << 1) | in.bit();
            }
            if (io.overrun() > 0) break;
            const unsigned distance = (upper << 6) | (low & 0x3f);
            unsigned from = (r - distance - 1) & (kWindow - 1);
            const int length = c - 255 + kThreshold;
            // A final match may run past `size`, as the encoder sent it.
            for (int k = 0; k < length; ++k) {
                const std::uint8_t b = text[from];
                from = (from + 1) & (kWindow - 1);
                io.emit(b);
                text[r] = b;
                r = (r + 1) & (kWindow - 1);
            }
            produced += static_cast<std::uint64_t>(length);
        }
    }
}

}  // namespace quillora
