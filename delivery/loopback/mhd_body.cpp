#include "delivery/loopback/mhd_body.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "delivery/http_answer.h"

namespace quillora::loopback {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

ssize_t ReadBody(void* cls, std::uint64_t pos, char* buffer, std::size_t max) {
    auto* body = static_cast<Body*>(cls);
    if (pos >= body->length) return MHD_CONTENT_READER_END_OF_STREAM;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(max, body->length - pos));
    if (body->stream) {
        // Asked for front to back; the range's start is skipped once.
        const std::uint64_t at = body->first + pos;
        if (at < body->stream->position()) return MHD_CONTENT_READER_END_WITH_ERROR;
        try {
            const std::size_t got = body->stream->ReadFull(reinterpret_cast<std::uint8_t*>(buffer), n,
                                                           at - body->stream->position());
            if (got == 0) return MHD_CONTENT_READER_END_WITH_ERROR;
            return static_cast<ssize_t>(got);
        } catch (const std::exception&) {
            // Damaged, or written over while being sent: the client sees a short answer.
            return MHD_CONTENT_READER_END_WITH_ERROR;
        }
    }
    // A presentation written over in place while its item is sent: the
    // rest would be another file's bytes. The client sees a short answer.
    if (!body->file->Unchanged()) return MHD_CONTENT_READER_END_WITH_ERROR;
    try {
        body->file->ReadAt(body->first + pos, buffer, n);
    } catch (const std::exception&) {
        // The file was cut short while running: the client sees a short answer.
        return MHD_CONTENT_READER_END_WITH_ERROR;
    }
    return static_cast<ssize_t>(n);
}

void FreeBody(void* cls) { delete static_cast<Body*>(cls); }

}  // namespace

MHD_Response* BodyResponse(std::unique_ptr<Body> body) {
    if (body->length == 0) return MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    const auto length = body->length;
    MHD_Response* response = nullptr;
    if (body->bytes) {
        // Sent straight from the shared bytes, which the body keeps alive
        // until the server lets go of the response: no copy into a 64 KB
        // buffer per answer, and nothing held for a slow reader but the
        // bytes the cache holds anyway.
        if (body->first > body->bytes->size() || length > body->bytes->size() - body->first) return nullptr;
        // The server only reads the buffer; its interface takes it writable.
        auto* start = const_cast<std::uint8_t*>(body->bytes->data() + body->first);
        response = MHD_create_response_from_buffer_with_free_callback_cls(static_cast<std::size_t>(length), start,
                                                                           &FreeBody, body.get());
    } else {
        // File regions and expanded streams alike: a block at a time, as the
        // client takes them.
        response = MHD_create_response_from_callback(length, kBlock, &ReadBody, body.get(), &FreeBody);
    }
    if (response) body.release();
    return response;
}

MHD_Result Queue(MHD_Connection* connection, int status, MHD_Response* response) {
    if (!response) return MHD_NO;
    const auto result = MHD_queue_response(connection, static_cast<unsigned>(status), response);
    MHD_destroy_response(response);
    return result;
}

MHD_Result QueuePage(MHD_Connection* connection, int status, const std::string& detail,
                     const std::string& contentRange) {
    // The page's own string is handed over and freed with the response.
    auto page = std::make_unique<std::string>(StatusPage(status, detail));
    auto* response = MHD_create_response_from_buffer_with_free_callback_cls(
        page->size(), page->data(), [](void* cls) { delete static_cast<std::string*>(cls); }, page.get());
    if (!response) return MHD_NO;
    page.release();
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kStatusPageType);
    if (!contentRange.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE, contentRange.c_str());
    return Queue(connection, status, response);
}

std::size_t KeepEscapes(void*, MHD_Connection*, char* s) { return std::strlen(s); }

bool SamePrefix(const char* url, const std::string& prefix) {
    const std::size_t n = std::strlen(url);
    if (n <= prefix.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < prefix.size(); ++i) diff |= static_cast<unsigned char>(url[i] ^ prefix[i]);
    return diff == 0 && url[prefix.size()] == '/';
}

}  // namespace quillora::loopback
