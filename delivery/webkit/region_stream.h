// A GInputStream over one region of a file: items stored raw are streamed
// from the presentation executable without being copied into memory. The
// stream ends at the region's end (WebKit reads past the length it is told).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <string>

namespace quillora {

// Opens `path` anew for this stream; null with `error` set when it cannot.
GInputStream* NewRegionInputStream(const std::string& path, std::uint64_t offset, std::uint64_t size, GError** error);

}  // namespace quillora
