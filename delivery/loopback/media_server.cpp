/*
 * Serves files of the scheme over HTTP on the loopback interface for media elements, using
 * libmicrohttpd. The constructor draws a random path prefix, binds and listens itself, then hands
 * the socket to a daemon whose accept policy receives the bound address and whose request handler
 * is MediaServerAccess::Answer. Answer checks the method and the prefix, rebuilds the scheme
 * address from the rest of the path, resolves and loads it through the shared core, and sends the
 * whole file or the asked range through a Body. MediaAddressScript builds the page script that
 * points media sources at base().
 */
#include "delivery/loopback/media_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "delivery/http_answer.h"
#include "delivery/loopback/mhd_body.h"
#include "delivery/loopback/peer_owner.h"
#include "model/url_utils.h"

namespace quillora {

using namespace loopback;

// As a friend of TMediaServer it reaches the core and prefix; Answer runs on the daemon's thread
// for each request.
struct MediaServerAccess {
    static MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char* /*version*/, const char* /*upload*/, std::size_t* uploadSize,
                             void** /*state*/) {
        // cls is the server pointer given to MHD_start_daemon in the constructor.
        const auto& server = *static_cast<const TMediaServer*>(cls);
        const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
        if (!head && std::strcmp(method, MHD_HTTP_METHOD_GET) != 0) return QueuePage(connection, 405, method);
        // MHD_NO makes the library drop the connection instead of answering.
        if (*uploadSize != 0) return MHD_NO;  // a GET with a body: not from a media player
        // Anything without the token is answered as missing, saying nothing more.
        if (!SamePrefix(url, server.prefix_)) return QueuePage(connection, 404, "");
        // The path after the token keeps its percent escapes, since KeepEscapes leaves the URL as
        // sent: "/TOKEN/a%20b.mp4" becomes the scheme prefix followed by "/a%20b.mp4".
        const std::string address = std::string(kSchemePrefix) + (url + server.prefix_.size());
        try {
            std::string refusal;
            const auto file = server.core_.Resolve(address, &refusal);
            // A non-empty refusal from Resolve gives 403, an empty one 404.
            if (!file) return QueuePage(connection, refusal.empty() ? 404 : 403, address);
            // The form data of the template step belong to the window's
            // thread; media files are no pages anyway.
            const auto content = server.core_.Load(*file, false);
            const auto size = content.size();
            const char* rangeHeader = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_RANGE);
            // A missing header becomes an empty one, which ParseByteRange answers with Whole.
            const auto range = ParseByteRange(rangeHeader ? rangeHeader : "", size);
            if (range.kind == ByteRange::Kind::Unsatisfiable)
                return QueuePage(connection, 416, address, range.ContentRange(size));
            auto body = std::make_unique<Body>();
            body->bytes = content.bytes;
            body->file = content.rawSource;
            // When content.raw is set the bytes come from rawSource starting at rawOffset;
            // otherwise they start at 0. For example rawOffset 1000 and a range from 200 read from
            // byte 1200.
            body->first = (content.raw ? content.rawOffset : 0) + (range.kind == ByteRange::Kind::Partial ? range.first : 0);
            // Whole answers send all size bytes.
            body->length = range.kind == ByteRange::Kind::Partial ? range.length : size;
            auto* response = BodyResponse(std::move(body));
            // A null response means the range does not fit the bytes or the library could not
            // build one, and the connection is dropped.
            if (!response) return MHD_NO;
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                                    content.contentType.empty() ? "application/octet-stream"
                                                                : content.contentType.c_str());
            // No Access-Control-Allow-Origin: a page of another origin that
            // learnt the address still could not read the bytes.
            MHD_add_response_header(response, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
            if (range.kind == ByteRange::Kind::Partial)
                MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE, range.ContentRange(size).c_str());
            // status() gives 200 for Whole and 206 for Partial here.
            return Queue(connection, range.status(), response);
        } catch (const std::exception& e) {
            // Errors from resolving or loading become a 500 page whose detail is the exception's
            // message.
            return QueuePage(connection, 500, e.what());
        }
    }
};

// Fills 16 bytes in a loop because getrandom may return fewer than asked or be interrupted; EINTR
// retries, and any other error throws.
std::string NewMediaToken() {
    unsigned char random[16];
    std::size_t got = 0;
    while (got < sizeof random) {
        const auto n = ::getrandom(random + got, sizeof random - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EDeliveryError(std::string("没有随机数: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (const auto b : random) {
        // High nibble first: byte 0x3c gives "3c", so 16 bytes give 32 digits.
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

// The token is drawn in the initializer, so a failing random source throws before any socket is
// opened.
TMediaServer::TMediaServer(const SchemeHandlerCore& core) : core_(core), prefix_("/" + NewMediaToken()) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;  // the system picks a free one
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bound here, so that the address the owner check compares with is
    // known before the first connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // getsockname fills listenAddress_ with the port the system chose; the owner check compares
    // against this address.
    socklen_t length = sizeof listenAddress_;
    // Any failing step closes the socket before throwing, so no descriptor is left open.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&listenAddress_), &length) != 0) {
        if (fd >= 0) ::close(fd);
        throw EDeliveryError("无法启动媒体服务");
    }
    // The daemon takes over the listening socket. AcceptOwnUserOnly is called with listenAddress_
    // for each connection and Answer with this server. At most 64 connections stay open, each
    // closed after 120 idle seconds.
    daemon_ = MHD_start_daemon(MHD_USE_AUTO_INTERNAL_THREAD, 0, &AcceptOwnUserOnly, &listenAddress_,
                               &MediaServerAccess::Answer, this,
                               MHD_OPTION_LISTEN_SOCKET, fd,
                               MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes, nullptr,
                               MHD_OPTION_CONNECTION_LIMIT, 64u,
                               MHD_OPTION_CONNECTION_TIMEOUT, 120u,
                               MHD_OPTION_END);
    // A failed start leaves the socket with this code, so it is closed here.
    if (!daemon_) {
        ::close(fd);
        throw EDeliveryError("无法启动媒体服务");
    }
    port_ = ntohs(reinterpret_cast<const sockaddr_in*>(&listenAddress_)->sin_port);
    base_ = "http://127.0.0.1:" + std::to_string(port_) + prefix_;
}

TMediaServer::~TMediaServer() {
    // Stopping ends the internal thread, so no handler runs once the server is gone.
    if (daemon_) MHD_stop_daemon(daemon_);
}

}  // namespace quillora

namespace quillora {

std::string MediaAddressScript(const std::string& base) {
    // Media elements of a page get the server's address for a file of the
    // scheme, however the page names it: in its markup, through src or
    // setAttribute, with new Audio(), or inside <source>. Everything else
    // (pictures, pages, fetch) stays with the scheme.
    static const char kScript[] = R"JS((function () {
  'use strict';
  var base = '@BASE@', scheme = '@SCHEME@';
  // Only the presentation's own pages learn the address: a page of the
  // web could read it from the functions below.
  if (String(document.baseURI || location.href).slice(0, scheme.length) !== scheme) return;
  function isMedia(el) {
    var n = el && el.localName;
    return n === 'video' || n === 'audio' || n === 'source';
  }
  function mapped(value) {
    if (value === null || value === undefined) return null;
    var url;
    try { url = new URL(String(value), document.baseURI); } catch (e) { return null; }
    // The query and a media fragment (#t=10) stay for the player.
    return url.protocol === scheme ? base + url.pathname + url.search + url.hash : null;
  }
  var setAttribute = Element.prototype.setAttribute;
  Element.prototype.setAttribute = function (name, value) {
    if (isMedia(this) && String(name).toLowerCase() === 'src') {
      var m = mapped(value);
      if (m !== null) value = m;
    }
    return setAttribute.call(this, name, value);
  };
  [window.HTMLMediaElement, window.HTMLSourceElement].forEach(function (type) {
    var d = type && Object.getOwnPropertyDescriptor(type.prototype, 'src');
    if (!d || !d.set) return;
    Object.defineProperty(type.prototype, 'src', {
      configurable: true, enumerable: d.enumerable, get: d.get,
      set: function (value) { var m = mapped(value); d.set.call(this, m === null ? value : m); }
    });
  });
  var NativeAudio = window.Audio;
  if (NativeAudio) {
    var Audio = function Audio(src) {
      if (arguments.length === 0 || src === undefined) return new NativeAudio();
      var m = mapped(src);
      return new NativeAudio(m === null ? src : m);
    };
    Audio.prototype = NativeAudio.prototype;
    window.Audio = Audio;
  }
  // Elements the parser or innerHTML made: their load starts in a later
  // task, after this observer has given them the new address.
  function fix(el) {
    var m = mapped(el.getAttribute('src'));
    if (m === null) return;
    setAttribute.call(el, 'src', m);
    var media = el.localName === 'source' ? el.parentElement : null;
    if (media && (media.localName === 'video' || media.localName === 'audio') &&
        (media.error || media.networkState === 3)) media.load();
  }
  function scan(node) {
    if (node.nodeType !== 1) return;
    if (isMedia(node) && node.hasAttribute('src')) fix(node);
    if (node.querySelectorAll) node.querySelectorAll('video[src],audio[src],source[src]').forEach(fix);
  }
  new MutationObserver(function (records) {
    records.forEach(function (r) {
      if (r.type === 'attributes') { if (isMedia(r.target)) fix(r.target); }
      else r.addedNodes.forEach(scan);
    });
  }).observe(document, {childList: true, subtree: true, attributes: true, attributeFilter: ['src']});
})();)JS";
    std::string script = kScript;
    // Replaces the first occurrence of each placeholder; each appears once in the script.
    const auto put = [&script](std::string_view key, const std::string& value) {
        script.replace(script.find(key), key.size(), value);
    };
    put("@BASE@", base);
    put("@SCHEME@", std::string(kSchemePrefix));
    return script;
}

}  // namespace quillora
