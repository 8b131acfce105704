// Expanding any byte sequence must end in bytes or one of the compressor's
// exceptions: never a crash, a hang or an access outside a buffer. The input
// also serves as content: compressing and expanding it gives it back, and
// the same item with a larger size in its header fails to expand (the
// expander must not make up the missing bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/compress.h"

namespace {

using namespace quillora;

void expandArbitraryBytes(const std::uint8_t* data, std::size_t size) {
    MemoryStream source(data, size);
    MemoryStream destination;
    // A few coded bytes may legitimately expand to many megabytes; cap the
    // output so that each run stays quick.
    destination.setLimit(4u << 20);
    try {
        TCompress().Expand(destination, source);
    } catch (const ECompressError&) {
    } catch (const StreamError&) {
    }
}

void roundTrip(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> content(data, data + size);
    std::vector<std::uint8_t> item = compressBytes(content, kMethodLH5);
    ItemHeader header;
    const bool headed = item.size() > kItemHeaderSize && ItemHeader::decode(item.data(), header);
    // Content kept as it is that begins like an item header is read as one:
    // the format has no way to mark it raw.
    if (headed && item == content) return;
    if (expandBytes(item) != content) std::abort();
    if (!headed) return;
    // 1 to 65,536 bytes more than the coded data holds, chosen by the content.
    const std::uint32_t extra = 1 + ((size >= 2 ? data[0] | data[1] << 8 : size) & 0xFFFF);
    header.uncompressedSize += extra;
    header.encode(item.data());
    try {
        expandBytes(item);
    } catch (const ECompressError&) {
        return;
    }
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    expandArbitraryBytes(data, size);
    roundTrip(data, size);
    return 0;
}
