// Buffered single-byte I/O shared by all coders: 8 KiB buffers on both sides,
// running sums of the bytes taken and emitted, the output allowance and the
// key XOR. One object per compressor; coders keep no state anywhere else.
#pragma once

#include <array>
#include <cstdint>

#include "archive/compress_errors.h"
#include "archive/io/stream.h"

namespace quillora {

// The window's thread marks itself at start. Long runs of the coders give up
// the processor between their 8 KiB blocks only on that thread, where other
// threads may wait for it; elsewhere (command line, workers) it would only
// cost time.
void MarkWindowThread();
bool OnWindowThread();

class ByteIO {
public:
    static constexpr std::size_t kBufferSize = 8192;

    // Starts a run over `toFetch` bytes of `source` (from its position) into
    // `destination` (at its position), with `allowance` coded bytes allowed.
    void begin(Stream* source, std::uint64_t toFetch, Stream* destination, std::uint64_t allowance);

    // Returns the next input byte, or 0 once the input has ended (and then
    // inputEnded() is true).
    std::uint8_t fetch() {
        if (inPos_ == inEnd_ && !refill()) {
            ++overrun_;
            return 0;
        }
        std::uint8_t b = inBuf_[inPos_++];
        inputSum_ += b;
        if (xorInput_) b = xorWithKey(b);
        return b;
    }
    bool inputEnded() const { return ended_; }
    // Takes up to n input bytes at once (as n fetches would, sums and key
    // included); 0 once the input has ended.
    std::size_t fetchBlock(std::uint8_t* out, std::size_t n);
    // How many fetches were answered with 0 because the input had ended.
    std::uint64_t overrun() const { return overrun_; }

    // Emits one coded byte; raises EUnableToCompress once the allowance is used up.
    void emit(std::uint8_t b) {
        if (allowance_ < 1) throw EUnableToCompress();
        --allowance_;
        if (xorOutput_) b = xorWithKey(b);
        outBuf_[outPos_++] = b;
        outputSum_ += b;
        ++written_;
        if (outPos_ == kBufferSize) flushOutput();
    }
    // Emits n bytes at once, as n calls of emit would.
    void emitBlock(const std::uint8_t* bytes, std::size_t n);
    // Writes whatever is left in the output buffer.
    void flushOutput();

    std::uint32_t inputSum() const { return inputSum_; }
    std::uint32_t outputSum() const { return outputSum_; }
    std::uint64_t written() const { return written_; }

    void setKey(std::uint32_t key);
    // Looked at on every refill of the input buffer: a run stops within one
    // buffer of input after the flag is set (OperationCancelled).
    void setCancel(CancelFlag cancel) { cancel_ = cancel; }
    void setXor(bool input, bool output) { xorInput_ = input; xorOutput_ = output; }

private:
    bool refill();
    std::uint8_t xorWithKey(std::uint8_t b) {
        b ^= key_[keyIndex_];
        keyIndex_ = (keyIndex_ + 1) & 3;
        return b;
    }

    Stream* source_ = nullptr;
    Stream* destination_ = nullptr;
    CancelFlag cancel_ = nullptr;
    std::array<std::uint8_t, kBufferSize> inBuf_{};
    std::array<std::uint8_t, kBufferSize> outBuf_{};
    std::size_t inPos_ = 0, inEnd_ = 0, outPos_ = 0;
    std::uint64_t toFetch_ = 0, allowance_ = 0, written_ = 0, overrun_ = 0;
    std::uint32_t inputSum_ = 0, outputSum_ = 0;
    bool ended_ = false;
    std::array<std::uint8_t, 4> key_{};
    unsigned keyIndex_ = 0;
    bool xorInput_ = false, xorOutput_ = false;
};

}  // namespace quillora
