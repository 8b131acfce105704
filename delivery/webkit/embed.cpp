#define G_LOG_DOMAIN "quillora"
#include "delivery/webkit/embed.h"

#include <libsoup/soup.h>

#include <exception>
#include <memory>

#include "delivery/webkit/region_stream.h"

namespace quillora {

namespace {

std::string GuessContentType(const std::string& path, const ServedContent& content) {
    if (!content.contentType.empty()) return content.contentType;
    const auto* data = content.bytes.empty() ? nullptr : content.bytes.data();
    const gsize size = content.bytes.size();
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

}  // namespace

WebEmbed::WebEmbed(SchemeHandlerCore& core) : core_(core) {
    context_ = webkit_web_context_new();
    // Not registered as "local": every page then shares one origin, so
    // frames can script each other and pages can fetch their own files.
    webkit_web_context_register_uri_scheme(context_, std::string(kSchemeName).c_str(), &WebEmbed::OnRequest, this, nullptr);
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
            FinishWithError(request, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "form action");
            return;
        }
    }

    const std::string url = std::string(kSchemePrefix) + webkit_uri_scheme_request_get_path(request);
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
            FinishWithError(request, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST,
                            "文件不存在: " + url);
            return;
        }
        auto content = core_.Load(*file);
        const auto type = GuessContentType(file->path, content);
        GInputStream* stream = nullptr;
        gint64 length = 0;
        if (content.raw) {
            stream = NewRegionInputStream(content.rawSource, content.rawOffset, content.rawSize);
            length = static_cast<gint64>(content.rawSize);
        } else {
            auto* bytes = new std::vector<std::uint8_t>(std::move(content.bytes));
            length = static_cast<gint64>(bytes->size());
            GBytes* gbytes = g_bytes_new_with_free_func(
                bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                bytes);
            stream = g_memory_input_stream_new_from_bytes(gbytes);
            g_bytes_unref(gbytes);
        }
        g_debug("serving %s (%s, %s, %lld bytes)", file->path.c_str(), type.c_str(),
                file->source == ServedFile::Source::Disk ? "disk" : (content.raw ? "raw" : "archive"),
                static_cast<long long>(length));
        webkit_uri_scheme_request_finish(request, stream, length, type.c_str());
        g_object_unref(stream);
    } catch (const std::exception& e) {
        g_debug("failed: %s: %s", uri.c_str(), e.what());
        FinishWithError(request, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, e.what());
    }
}

}  // namespace quillora
