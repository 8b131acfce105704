// Expanding any byte sequence must end in bytes or one of the compressor's
// exceptions: never a crash, a hang or an access outside a buffer.
#include <cstddef>
#include <cstdint>

#include "archive/compress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillora;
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
    return 0;
}
