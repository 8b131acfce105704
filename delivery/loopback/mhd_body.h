// What the loopback servers share on top of libmicrohttpd: answers that
// send a slice of bytes in memory or stream a file region, short status
// pages, paths kept as sent, and a path prefix compared in constant time.
#pragma once

#include <microhttpd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive_file.h"
#include "archive/item_stream.h"
#include "delivery/item_cache.h"

namespace quillora::loopback {

// A slice of bytes in memory (when `bytes` is set) or of a file region,
// kept alive until the server is done with the response.
struct Body {
    SharedBytes bytes;
    std::shared_ptr<ItemStream> stream;  // else a file region
    std::shared_ptr<const ArchiveFile> file;
    std::uint64_t first = 0;  // in `bytes`, or in the file
    std::uint64_t length = 0;
};

// A response with `body` (taken over, also when this fails): bytes in memory
// are sent as they lie, a file region is read block by block.
MHD_Response* BodyResponse(std::unique_ptr<Body> body);

// Queues the response and lets go of it.
MHD_Result Queue(MHD_Connection* connection, int status, MHD_Response* response);

// The short page of a status (delivery/http_answer), with a Content-Range
// header when one is given.
MHD_Result QueuePage(MHD_Connection* connection, int status, const std::string& detail,
                     const std::string& contentRange = {});

// MHD_OPTION_UNESCAPE_CALLBACK that leaves the text as sent: paths are
// decoded once, by whoever reads them, and decoding twice would change
// names that hold "%".
std::size_t KeepEscapes(void* cls, MHD_Connection* connection, char* s);

// True when `url` is `prefix` followed by "/" and more. Compared in full,
// whatever differs first: the time taken tells nothing about the token.
bool SamePrefix(const char* url, const std::string& prefix);

}  // namespace quillora::loopback
