#include "archive/byte_io.h"

#include <algorithm>
#include <thread>

namespace quillora {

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
    std::this_thread::yield();
    return true;
}

void ByteIO::flushOutput() {
    if (outPos_ == 0) return;
    std::this_thread::yield();
    destination_->write(outBuf_.data(), outPos_);
    outPos_ = 0;
}

void ByteIO::setKey(std::uint32_t key) {
    for (int i = 0; i < 4; ++i) key_[i] = static_cast<std::uint8_t>(key >> (8 * i));
}

}  // namespace quillora
