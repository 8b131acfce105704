#include "archive/byte_io.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace quillora {

namespace {
std::atomic<std::thread::id> windowThread{};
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
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += in[i];
    inputSum_ += sum;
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
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
    outputSum_ += sum;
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
