// A GInputStream over one region of a presentation: items stored raw are
// streamed from the executable without being copied into memory, through the
// handle the presentation keeps open for the run. The stream ends at the
// region's end (WebKit reads past the length it is told).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>

#include "archive/archive_file.h"

namespace quillora {

// The stream holds on to `file` until it is closed or finalized.
GInputStream* NewRegionInputStream(std::shared_ptr<const ArchiveFile> file, std::uint64_t offset, std::uint64_t size);

}  // namespace quillora
