// Answers every request WebKit makes for the scheme. The context hands each request to Handle,
// which first lets a POST be taken over as a form action. It then asks the core to resolve and
// load the path, applies any Range header, and answers with an HTTP-style status, type and headers
// over a stream that either holds the bytes in memory or reads the archive region. Failures become
// small status pages (404, 403, 416, 500), or the template failure page when a page could not be
// filled. The constructor also tries to start the loopback media server, and pages are served
// without it.
#define G_LOG_DOMAIN "quillora"
#include "delivery/webkit/embed.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "delivery/http_answer.h"
#include "delivery/page_template.h"

#include "delivery/webkit/region_stream.h"

namespace quillora {

namespace {

// The type the core did not know, from the desktop's database: the last
// resort, for names and contents that no web server would know either.
std::string GuessContentType(const std::string& path, const ServedContent& content) {
    // A type the core already found wins; the desktop guess only fills the gap. Raw content has no
    // bytes, so it is guessed by name alone, and at most kSniffBytes are sniffed.
    if (!content.contentType.empty()) return content.contentType;
    const auto* data = content.bytes && !content.bytes->empty() ? content.bytes->data() : nullptr;
    const gsize size = data ? std::min<gsize>(content.bytes->size(), kSniffBytes) : 0;
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(path.c_str(), data, size, &uncertain);
    gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    std::string result = mime ? mime : "application/octet-stream";
    g_free(mime);
    g_free(type);
    return result;
}

void FinishWithError(WebKitURISchemeRequest* request, GQuark domain, int code, const std::string& message) {
    GError* error = g_error_new_literal(domain, code, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Answers with a status and headers, as an HTTP server would: fetch() then
// sees the status, the type and the range.
void FinishWithResponse(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, int status,
                        const std::string& type, const std::string& contentRange = {}) {
    // The type is set on the response and in the header map, and Accept-Ranges is always sent, so
    // every answer invites range requests.
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), StatusReason(status));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    soup_message_headers_set_content_length(headers, length);
    soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
    if (!contentRange.empty()) soup_message_headers_replace(headers, "Content-Range", contentRange.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // the response owns them
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// A stream over `length` bytes from `first` of bytes kept in memory: the
// stream holds them; nothing is copied.
GInputStream* NewSliceInputStream(SharedBytes bytes, std::uint64_t first, std::uint64_t length) {
    // The data pointer is taken before the shared pointer moves into the heap holder; the vector
    // itself does not move, so the pointer stays valid until the GBytes free function deletes the
    // holder. The caller keeps first + length within the bytes.
    const auto* data = bytes->data() + first;
    auto* holder = new SharedBytes(std::move(bytes));
    GBytes* gbytes = g_bytes_new_with_free_func(data, static_cast<gsize>(length),
                                                [](gpointer p) { delete static_cast<SharedBytes*>(p); }, holder);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
    g_bytes_unref(gbytes);
    return stream;
}

void FinishWithPage(WebKitURISchemeRequest* request, int status, const std::string& detail,
                    const std::string& contentRange = {}, const std::string& whole = {}) {
    // A non-empty `whole` replaces the generated status page; both are sent with kStatusPageType.
    const auto text = whole.empty() ? StatusPage(status, detail) : whole;
    const auto page = std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
    GInputStream* stream = NewSliceInputStream(page, 0, page->size());
    FinishWithResponse(request, stream, static_cast<gint64>(page->size()), status, kStatusPageType, contentRange);
    g_object_unref(stream);
}

}  // namespace

WebEmbed::WebEmbed(SchemeHandlerCore& core) : core_(core) {
    // The context belongs to this object and is released in the destructor.
    context_ = webkit_web_context_new();
    // Not registered as "local": every page then shares one origin, so
    // frames can script each other and pages can fetch their own files.
    webkit_web_context_register_uri_scheme(context_, std::string(kSchemeName).c_str(), &WebEmbed::OnRequest, this, nullptr);
    // A media server that fails to start is only logged: media_ stays null, so mediaScript returns
    // empty.
    try {
        media_ = std::make_unique<TMediaServer>(core_);
        g_debug("media served on 127.0.0.1 port %d", media_->port());
    } catch (const std::exception& e) {
        g_warning("%s: video and audio of the presentation will not play", e.what());
    }
}

WebEmbed::~WebEmbed() {
    if (context_) g_object_unref(context_);
}

void WebEmbed::OnRequest(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<WebEmbed*>(self)->Handle(request);
}

void WebEmbed::Handle(WebKitURISchemeRequest* request) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // Only a POST with an onFormPost callback is read here; anything else falls through and is
    // served by its path like a GET.
    if (method && g_ascii_strcasecmp(method, "POST") == 0 && onFormPost) {
        SchemeFormPost post;
        post.url = uri;
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
            if (const char* type = soup_message_headers_get_one(headers, "Content-Type")) post.contentType = type;
        }
        if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
            char buffer[8192];
            gssize n;
            // Posted forms are small; a cap keeps a runaway body out of memory.
            while (post.body.size() < (16u << 20) &&
                   (n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0)
                post.body.append(buffer, static_cast<std::size_t>(n));
            g_object_unref(body);
        }
        if (onFormPost(post)) {
            g_debug("form post taken over: %s", uri.c_str());
            // A cancelled request leaves the current page on display.
            FinishWithError(request, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "form action");
            return;
        }
    }

    // The URL is rebuilt from the path alone, so a query or fragment never reaches Resolve or
    // onNotFound.
    const std::string url = std::string(kSchemePrefix) + webkit_uri_scheme_request_get_path(request);
    // Declared outside the try so the template failure handler can name the page.
    std::string path;  // what is served, once it is known
    try {
        std::string refusal;
        const auto file = core_.Resolve(url, &refusal);
        if (!file) {
            if (refusal.empty()) {
                g_debug("not found: %s", uri.c_str());
                if (onNotFound) onNotFound(url);
            } else {
                g_debug("refused: %s: %s", uri.c_str(), refusal.c_str());
                if (onRefused) onRefused(refusal);
            }
            // 404 when nothing is there, 403 when Resolve gave a refusal; the detail is the URL in
            // both cases.
            FinishWithPage(request, refusal.empty() ? 404 : 403, url);
            return;
        }
        path = file->path;
        // Defaults: the template step runs here on WebKit's thread and nothing is streamed, so the
        // content is either held bytes or a raw region.
        const auto content = core_.Load(*file);
        const auto type = GuessContentType(file->path, content);
        const auto size = content.size();
        // Without a Range header the range stays default-constructed and the whole content is
        // sent.
        ByteRange range;
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
            if (const char* header = soup_message_headers_get_one(headers, "Range"))
                range = ParseByteRange(header, size);
        }
        if (range.kind == ByteRange::Kind::Unsatisfiable) {
            g_debug("range not satisfiable: %s", uri.c_str());
            FinishWithPage(request, 416, url, range.ContentRange(size));
            return;
        }
        const bool partial = range.kind == ByteRange::Kind::Partial;
        // For example, if ParseByteRange yields first 100 and length 100, a raw item at offset
        // 5000 is read from file offset 5100.
        const std::uint64_t first = partial ? range.first : 0;
        const std::uint64_t length = partial ? range.length : size;
        // Raw content is read from its region of the archive file; everything else is sliced from
        // the bytes in memory.
        GInputStream* stream = content.raw
                                   ? NewRegionInputStream(content.rawSource, content.rawOffset + first, length)
                                   : NewSliceInputStream(content.bytes, first, length);
        g_debug("serving %s (%s, %s, %llu bytes%s)", file->path.c_str(), type.c_str(),
                file->source == ServedFile::Source::Disk ? "disk" : (content.raw ? "raw" : "archive"),
                static_cast<unsigned long long>(length), partial ? ", a range" : "");
        // Status and Content-Range come from the range, so a partial answer carries both.
        FinishWithResponse(request, stream, static_cast<gint64>(length), range.status(), type,
                           range.ContentRange(size));
        g_object_unref(stream);
    } catch (const ETemplateError& e) {
        // The page is there; the data could not be filled into it.
        g_debug("template failed: %s: %s", uri.c_str(), e.what());
        if (onTemplateFailed) onTemplateFailed(path, e.what());
        // The generic 500 page is replaced by the template failure page for `path`, which was set
        // before Load ran.
        FinishWithPage(request, 500, e.what(), {}, TemplateFailurePage(path, e.what()));
    } catch (const std::exception& e) {
        g_debug("failed: %s: %s", uri.c_str(), e.what());
        // Every other failure, including EDeliveryError and the archive's errors, becomes a 500
        // page with the message as detail.
        FinishWithPage(request, 500, e.what());
    }
}

std::string WebEmbed::addressScript() const {
    // Empty unless the core is viewing a presentation made on Windows.
    if (!core_.madeOnWindows()) return {};
    // The engine takes "\" as part of a name in this scheme's addresses:
    // "docs/..\a\b.htm" is one name in docs/, where the handler serves
    // a/b.htm. The address is rewritten before the page's content is read.
    return "(function(){var u=location.href;if(u.indexOf('\\\\')<0)return;"
           "try{history.replaceState(history.state,'',u.replace(/\\\\/g,'/'));}catch(e){}})();";
}

// Empty when the media server did not start.
std::string WebEmbed::mediaScript() const { return media_ ? MediaAddressScript(media_->base()) : std::string(); }

}  // namespace quillora
