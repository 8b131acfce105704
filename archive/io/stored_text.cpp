/*
 * Encodes integers little-endian and stores texts either with a 32-bit length or with a 16-bit
 * length that counts a terminating zero. It also scrambles bytes with an XOR mask that climbs by
 * one per byte. Readers check each length against its limit and against the bytes the stream has
 * left before allocating. The scrambler's mask carries over between calls, so texts must be
 * unscrambled in the same order, and from the same mask state, as they were scrambled.
 */
#include "archive/io/stored_text.h"

#include <cstring>

namespace quillora {

std::string NameScrambler::scramble(const std::string& text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^ mask_);
        // After 0xFF the mask jumps to the restart value instead of wrapping to zero; MaskAt
        // computes the same sequence directly.
        mask_ = mask_ == 0xFF ? values_.restart : static_cast<std::uint8_t>(mask_ + 1);
    }
    return out;
}

std::uint8_t MaskAt(const ScramblerValues& values, std::uint64_t index) {
    // The mask climbs from the start value to 0xFF, then runs from the
    // restart value to 0xFF over and over.
    const std::uint64_t firstRun = 256u - values.start;
    // With start 0x5A the first run covers indices 0 to 165. Index 166 gets the restart value
    // 0x21, and from there the mask repeats every 256 - 0x21 = 223 bytes.
    if (index < firstRun) return static_cast<std::uint8_t>(values.start + index);
    const std::uint64_t period = 256u - values.restart;
    return static_cast<std::uint8_t>(values.restart + (index - firstRun) % period);
}

void writeU8(Stream& out, std::uint8_t v) { out.write(&v, 1); }

void writeU16(Stream& out, std::uint16_t v) {
    // Low byte first: 0x1234 is written as 0x34, then 0x12.
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    out.write(b, 2);
}

std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void StoreU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void writeU32(Stream& out, std::uint32_t v) {
    std::uint8_t b[4];
    StoreU32(b, v);
    out.write(b, 4);
}

std::uint8_t readU8(Stream& in, const char* what) {
    std::uint8_t b = 0;
    in.readExact(&b, 1, what);
    return b;
}

std::uint16_t readU16(Stream& in, const char* what) {
    std::uint8_t b[2];
    in.readExact(b, 2, what);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t readU32(Stream& in, const char* what) {
    std::uint8_t b[4];
    in.readExact(b, 4, what);
    return LoadU32(b);
}

void writeCountedText(Stream& out, const std::string& text, std::uint32_t limit, const char* what) {
    // The length is stored signed: nothing of 2 GiB or more can be told apart
    // from a damaged length, so refuse it like an over-limit text.
    if (text.size() > limit || text.size() > static_cast<std::size_t>(INT32_MAX)) {
        throw StreamError(std::string(what) + " is too long to store (" + std::to_string(text.size()) +
                          " bytes, at most " + std::to_string(limit < INT32_MAX ? limit : INT32_MAX) +
                          " allowed)");
    }
    writeU32(out, static_cast<std::uint32_t>(text.size()));
    out.write(text.data(), text.size());
}

std::string readCountedText(Stream& in, std::uint32_t limit, const char* what) {
    // The 32-bit value is taken as signed, so anything from 0x80000000 up reads as a negative
    // length.
    const auto length = static_cast<std::int32_t>(readU32(in, what));
    if (length < 0) {
        throw StreamError(std::string("Negative length ") + std::to_string(length) + " of " + what);
    }
    const auto n = static_cast<std::uint32_t>(length);
    if (n > limit) {
        throw StreamError(std::string("Length ") + std::to_string(n) + " of " + what + " is over its limit of " +
                          std::to_string(limit) + " bytes");
    }
    // Checked before allocating, so a damaged length cannot ask for gigabytes.
    if (n > in.remaining()) {
        throw StreamError(std::string("Length ") + std::to_string(n) + " of " + what +
                          " runs past the end of the data");
    }
    std::string text(n, '\0');
    in.readExact(text.data(), n, what);
    return text;
}

void writeCText(Stream& out, const std::string& text) {
    // The stored length counts the terminating zero and has 16 bits.
    if (text.size() >= UINT16_MAX) {
        throw StreamError("Text is too long to store (" + std::to_string(text.size()) + " bytes, at most " +
                          std::to_string(UINT16_MAX - 1) + " allowed)");
    }
    writeU16(out, static_cast<std::uint16_t>(text.size() + 1));
    out.write(text.data(), text.size());
    writeU8(out, 0);
}

std::string readCText(Stream& in, const char* what) {
    const std::uint16_t n = readU16(in, what);
    // A count of zero reads no bytes at all and yields an empty text.
    if (n == 0) return {};
    if (n > in.remaining()) {
        throw StreamError(std::string("Length ") + std::to_string(n) + " of " + what +
                          " runs past the end of the data");
    }
    std::string bytes(n, '\0');
    in.readExact(bytes.data(), n, what);
    // The text ends at the first zero byte among the stored ones.
    bytes.resize(std::strlen(bytes.c_str()));
    return bytes;
}

}  // namespace quillora
