#include "archive/byte_io.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace quillora {

namespace {
std::atomic<std::thread::id> windowThread{};

// The sum of n bytes, eight at a time: the checksums cover every byte in and
// out, and a plain byte loop cost readers about a tenth of their time.
std::uint32_t SumBytes(const std::uint8_t* bytes, std::size_t n) {
    constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFULL;
    std::uint32_t sum = 0;
    std::size_t i = 0;
    while (n - i >= 8) {
        // Four 16-bit lanes; each word adds at most 510 to a lane, so 128
        // words fit before the lanes are folded.
        std::uint64_t lanes = 0;
        const std::size_t words = std::min<std::size_t>((n - i) / 8, 128);
        for (std::size_t w = 0; w < words; ++w, i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
        }
        sum += static_cast<std::uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) +
                                          (lanes >> 48));
    }
    for (; i < n; ++i) sum += bytes[i];
    return sum;
}
}  // namespace

void MarkWindowThread() { windowThread.store(std::this_thread::get_id()); }
bool OnWindowThread() { return windowThread.load() == std::this_thread::get_id(); }

void ByteIO::begin(Stream* source, std::uint64_t toFetch, Stream* destination, std::uint64_t allowance) {
    source_ = source;
    destination_ = destination;
    toFetch_ = toFetch;
    allowance_ = allowance;
    inPos_ = inEnd_ = outPos_ = 0;
    written_ = overrun_ = 0;
    inputSum_ = outputSum_ = 0;
    ended_ = false;
    keyIndex_ = 0;
}

bool ByteIO::refill() {
    if (ended_ || toFetch_ == 0 || source_ == nullptr) {
        ended_ = true;
        return false;
    }
    ThrowIfCancelled(cancel_);
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, toFetch_));
    const std::size_t got = source_->read(inBuf_.data(), want);
    if (got == 0) {
        ended_ = true;
        return false;
    }
    toFetch_ -= got;
    inPos_ = 0;
    inEnd_ = got;
    // Leave the processor to other threads during long runs.
    if (OnWindowThread()) std::this_thread::yield();
    return true;
}

void ByteIO::flushOutput() {
    if (outPos_ == 0) return;
    if (OnWindowThread()) std::this_thread::yield();
    destination_->write(outBuf_.data(), outPos_);
    outPos_ = 0;
}

void ByteIO::setKey(std::uint32_t key) {
    for (int i = 0; i < 4; ++i) key_[i] = static_cast<std::uint8_t>(key >> (8 * i));
}

}  // namespace quillora

namespace quillora {

std::size_t ByteIO::fetchBlock(std::uint8_t* out, std::size_t n) {
    if (inPos_ == inEnd_ && !refill()) return 0;
    const std::size_t count = std::min(n, inEnd_ - inPos_);
    const std::uint8_t* in = inBuf_.data() + inPos_;
    inputSum_ += SumBytes(in, count);
    if (xorInput_) {
        for (std::size_t i = 0; i < count; ++i) out[i] = xorWithKey(in[i]);
    } else {
        std::memcpy(out, in, count);
    }
    inPos_ += count;
    return count;
}

void ByteIO::emitBlock(const std::uint8_t* bytes, std::size_t n) {
    if (xorOutput_ || allowance_ < n) {
        for (std::size_t i = 0; i < n; ++i) emit(bytes[i]);
        return;
    }
    outputSum_ += SumBytes(bytes, n);
    allowance_ -= n;
    written_ += n;
    if (outPos_ + n <= kBufferSize) {
        std::memcpy(outBuf_.data() + outPos_, bytes, n);
        outPos_ += n;
        if (outPos_ == kBufferSize) flushOutput();
        return;
    }
    // A large block goes to the destination directly, after what is buffered.
    flushOutput();
    destination_->write(bytes, n);
}

}  // namespace quillora
