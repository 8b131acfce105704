// The term of a search result, marked in the page the result opens: once,
// when that page has loaded in the whole window or in a frame. A page
// opened meanwhile gets no marks.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace quillora {

class TSearchHighlight {
public:
    // The result's archive path, on its way to the browser.
    void Expect(std::string path, std::string term);
    // A page or frame finished loading `loadedUrl`: every match of a term
    // expected for it is marked, the first scrolled into view. Any expected
    // term is spent by the first load after Expect.
    void PageLoaded(WebKitWebView* view, const std::string& loadedUrl);

private:
    std::string path_, term_;
};

}  // namespace quillora
