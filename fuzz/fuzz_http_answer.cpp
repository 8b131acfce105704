// libFuzzer target for what the viewer reads of a request and of a served
// file before it answers: a page's Range header and a file's first bytes.
// A range must lie inside the file; nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "delivery/http_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillora;
    (void)SniffContentType(std::span<const std::uint8_t>(data, size));
    if (size < 8) return 0;
    // The first eight bytes give the file's size, the rest is the header.
    std::uint64_t fileSize = 0;
    std::memcpy(&fileSize, data, sizeof fileSize);
    if (data[0] & 1) fileSize %= 100000;  // sizes near the header's numbers, too
    const std::string_view header(reinterpret_cast<const char*>(data + 8), size - 8);
    const auto range = ParseByteRange(header, fileSize);
    if (range.kind == ByteRange::Kind::Partial &&
        (range.length == 0 || range.first >= fileSize || range.length > fileSize - range.first))
        std::abort();
    (void)range.ContentRange(fileSize);
    (void)ContentTypeForName(header);
    (void)StatusPage(404, header);
    return 0;
}
