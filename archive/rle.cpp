// Run-length coding of items marked "RLE". The program never writes such
// items, but old presentations may hold them, so both directions are kept.
//
// Coded form: a byte other than the escape byte stands for itself; the escape
// byte is followed by a count n: n = 0 means the escape byte itself, otherwise
// the byte before the escape sequence is repeated n - 1 more times.
#include "archive/coders.h"

namespace quillora {

namespace {

constexpr std::uint8_t kEscape = 0x94;
constexpr unsigned kLongestRun = 255;

void emitLiteral(ByteIO& io, std::uint8_t b) {
    io.emit(b);
    if (b == kEscape) io.emit(0);
}

// A run of n counts the occurrence already written, so two equal bytes are
// cheaper as themselves than as an escape sequence.
void emitRunEnd(ByteIO& io, std::uint8_t previous, unsigned n) {
    if (n == 2) {
        io.emit(previous);
    } else {
        io.emit(kEscape);
        io.emit(static_cast<std::uint8_t>(n));
    }
}

}  // namespace

void rleEncode(ByteIO& io) {
    std::uint8_t previous = 0;
    unsigned run = 0;
    bool inRun = false;
    bool firstByte = true;  // the first byte never repeats the initial 0
    for (;;) {
        const std::uint8_t b = io.fetch();
        if (io.inputEnded()) break;
        if (inRun) {
            if (b == previous && run < kLongestRun) {
                ++run;
            } else {
                emitRunEnd(io, previous, run);
                previous = b;
                emitLiteral(io, b);
                inRun = false;
            }
        } else {
            if (b == kEscape) {
                // Escape bytes never start a run: each is written as 0x94, 0.
                emitLiteral(io, b);
            } else if (b != previous || firstByte) {
                io.emit(b);
            } else {
                run = 2;
                inRun = true;
            }
            previous = b;
        }
        firstByte = false;
    }
    if (inRun) emitRunEnd(io, previous, run);
}

void rleDecode(ByteIO& io) {
    std::uint8_t previous = 0;
    for (;;) {
        const std::uint8_t a = io.fetch();
        if (io.inputEnded()) break;
        if (a == kEscape) {
            const std::uint8_t n = io.fetch();
            // A stream cut right after an escape byte has nothing left to say.
            if (io.inputEnded()) break;
            if (n == 0) {
                io.emit(kEscape);
            } else {
                for (unsigned i = 1; i < n; ++i) io.emit(previous);
            }
        } else {
            io.emit(a);
        }
        // The encoder never follows a run with another run, so taking the
        // escape byte as the previous byte here never loses a byte.
        previous = a;
    }
}

}  // namespace quillora
