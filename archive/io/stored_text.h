// The two stored text forms of a presentation (counted text: 32-bit length
// and bytes; C text: 16-bit length counting a terminating zero) and the name
// scrambler that hides stored names and texts from plain view.
#pragma once

#include <cstdint>
#include <string>

#include "archive/io/stream.h"

namespace quillora {

// The scrambling mask's start value and the value that follows 0xFF. Each
// implementation of the format picks its own pair; a presentation is read
// with the pair it was written with.
struct ScramblerValues {
    std::uint8_t start = 0x5A;    // ours: chosen once; never change
    std::uint8_t restart = 0x21;  // ours
    bool operator==(const ScramblerValues&) const = default;
};

class NameScrambler {
public:
    static constexpr std::uint8_t kStart = ScramblerValues{}.start;
    static constexpr std::uint8_t kRestart = ScramblerValues{}.restart;

    NameScrambler() = default;
    explicit NameScrambler(ScramblerValues values) : values_(values), mask_(values.start) {}

    void reset() { mask_ = values_.start; }
    // Returns a scrambled copy; the mask keeps the value it reached.
    // Unscrambling is the same operation from the same mask state.
    std::string scramble(const std::string& text);
    std::uint8_t mask() const { return mask_; }
    const ScramblerValues& values() const { return values_; }

private:
    ScramblerValues values_;
    std::uint8_t mask_ = values_.start;
};

// The mask that scrambles the byte at `index` of a block's scrambled bytes
// counted from its first key on, without running through those before it.
std::uint8_t MaskAt(const ScramblerValues& values, std::uint64_t index);

// Little-endian 32-bit integers in memory, as the streams below hold them.
std::uint32_t LoadU32(const std::uint8_t* p);
void StoreU32(std::uint8_t* p, std::uint32_t v);

// Little-endian integer I/O over streams.
void writeU8(Stream& out, std::uint8_t v);
void writeU16(Stream& out, std::uint16_t v);
void writeU32(Stream& out, std::uint32_t v);
std::uint8_t readU8(Stream& in, const char* what);
std::uint16_t readU16(Stream& in, const char* what);
std::uint32_t readU32(Stream& in, const char* what);

inline constexpr std::uint32_t kShortTextLimit = 255;

// Counted text. `limit` bounds the length (the 255-byte kinds); longer texts
// are refused with StreamError naming `what`.
void writeCountedText(Stream& out, const std::string& text, std::uint32_t limit = UINT32_MAX,
                      const char* what = "text");
// Reads a counted text, refusing negative lengths, lengths over `limit` and
// lengths past the end of the stream.
std::string readCountedText(Stream& in, std::uint32_t limit, const char* what);

void writeCText(Stream& out, const std::string& text);
std::string readCText(Stream& in, const char* what);

}  // namespace quillora
