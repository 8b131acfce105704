// The WebKit embedding: one WebKitWebContext for the program with one
// handler object for the "qv32pp" scheme, registered in-process. Each
// request is answered from the scheme handler core on the main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "delivery/loopback/media_server.h"
#include "delivery/scheme_handler.h"
#include "model/url_utils.h"

namespace quillora {

// A form sent to the scheme with POST.
struct SchemeFormPost {
    std::string url;          // full URI, query included
    std::string contentType;  // the request's Content-Type header
    std::string body;         // the posted text
};

class WebEmbed {
public:
    explicit WebEmbed(SchemeHandlerCore& core);
    ~WebEmbed();
    WebEmbed(const WebEmbed&) = delete;
    WebEmbed& operator=(const WebEmbed&) = delete;

    WebKitWebContext* context() const { return context_; }
    SchemeHandlerCore& core() { return core_; }
    // The script that sends media elements to the loopback server; empty
    // when the server could not start (media of the scheme then do not play).
    std::string mediaScript() const;
    // For a presentation made on Windows, the script that gives a page
    // reached by a link written with "\" the address with "/" that the
    // Windows viewer gave it, so that the page's own relative links start
    // from its real folder; empty for other presentations.
    std::string addressScript() const;

    // Returns true when the post is a form action that the program takes
    // over; the request is then cancelled, which leaves the page on display.
    std::function<bool(const SchemeFormPost&)> onFormPost;
    // A file was there but may not be served; the text says why.
    std::function<void(const std::string& reason)> onRefused;
    // A request named no file (the archive URL asked for, query cut off).
    std::function<void(const std::string& url)> onNotFound;
    // A page (`path`) could not be filled with the form data; `reason` says why.
    std::function<void(const std::string& path, const std::string& reason)> onTemplateFailed;

private:
    static void OnRequest(WebKitURISchemeRequest* request, gpointer self);
    void Handle(WebKitURISchemeRequest* request);

    SchemeHandlerCore& core_;
    WebKitWebContext* context_ = nullptr;
    std::unique_ptr<TMediaServer> media_;
};

}  // namespace quillora
