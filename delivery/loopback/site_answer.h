// What the presentation web server answers to a request, decided without
// any socket: the method, the request target as sent and the few headers
// that matter go in; the status, the headers and what the body is come
// out. The server (site_server.cpp) only moves these over HTTP, so every
// decision here is tested and fuzzed on its own.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive_file.h"
#include "archive/item_stream.h"
#include "delivery/item_cache.h"

namespace quillora {

struct SiteEdition;

struct SiteRequest {
    std::string method;  // "GET"
    // The request target as sent: the path, still percent-encoded, and the
    // query after a "?", if any.
    std::string target;
    // Header values; empty when the header is absent.
    std::string range;
    std::string ifNoneMatch;
    std::string ifModifiedSince;
    std::string ifRange;
};

struct SiteAnswer {
    int status = 200;
    // Content-Type among them; never Content-Length (the server sets it
    // from `length`).
    std::vector<std::pair<std::string, std::string>> headers;
    // The body: bytes [first, first + length) of `bytes` when it is set,
    // else of `stream` (a large page expanded as it is sent), else of `file`.
    SharedBytes bytes;
    std::shared_ptr<ItemStream> stream;
    std::shared_ptr<const ArchiveFile> file;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    // False for HEAD and 304: the length is announced, nothing is sent.
    bool sendBody = true;

    // A header's value (name compared ignoring ASCII case); empty when absent.
    std::string header(std::string_view name) const;
    // The body's bytes (for tests and small answers).
    std::string bodyText() const;
};

// The presentations one server answers for, opened once. Safe to use from
// several threads at once.
class SiteCatalog {
public:
    // Opens every presentation; throws std::runtime_error naming a file that
    // cannot be read or is no presentation. `prefix` is "" or "/" followed
    // by letters; `viewerNotice` answers the viewer's own commands and form
    // actions with a page saying they need the full viewer.
    SiteCatalog(const std::vector<std::string>& paths, std::string prefix, bool viewerNotice);
    ~SiteCatalog();
    SiteCatalog(const SiteCatalog&) = delete;
    SiteCatalog& operator=(const SiteCatalog&) = delete;

    SiteAnswer Answer(const SiteRequest& request) const;

    std::size_t size() const;
    // A presentation's name in addresses ("/NAME/"), by the order given.
    const std::string& name(std::size_t i) const;
    // The path of its home page below the server's address (prefix, name,
    // home page, percent-encoded).
    std::string HomePath(std::size_t i) const;
    // The path of its bar ("NAME/-/": title, Home and search above the site
    // in a frame) below the server's address.
    std::string ShellPath(std::size_t i) const;

private:
    struct Site;
    std::vector<std::unique_ptr<Site>> sites_;
    std::string prefix_;
    bool viewerNotice_ = false;

    SiteAnswer Listing(bool head) const;
    SiteAnswer ServeFile(const Site& site, const SiteEdition& edition, const std::string& relative,
                         const SiteRequest& request, bool head) const;
};

// A file name made into a presentation's name in addresses: its name
// without the extension, letters, digits, "-", "_" and "." kept and every
// other run of bytes one "-"; "presentation" when nothing is left.
std::string SiteName(std::string_view path);

// "Sun, 06 Nov 1994 08:49:37 GMT" and back; nothing for a text that is no
// HTTP date.
std::string HttpDate(std::time_t time);
bool ParseHttpDate(std::string_view text, std::time_t& time);

// The segments of a request path ("/a/b%20c" gives "a", "b c"), decoded;
// false for a path that may name nothing: a malformed escape, an encoded
// "/", "\" or NUL, a control byte, "." or ".." or an empty segment inside.
// A trailing "/" leaves an empty last segment.
bool DecodePathSegments(std::string_view rawPath, std::vector<std::string>& segments);

}  // namespace quillora
