// Holds one pending archive path and term from Expect, and spends them on the next PageLoaded
// call. The term is marked only when the loaded URL maps to that path, compared ignoring ASCII
// case.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/search_highlight.h"

#include <utility>

#include "archive/io/ascii.h"
#include "model/url_utils.h"

namespace quillora {

void TSearchHighlight::Expect(std::string path, std::string term) {
    path_ = std::move(path);
    term_ = std::move(term);
}

// The find controller searches the frames too.
void TSearchHighlight::PageLoaded(WebKitWebView* view, const std::string& loadedUrl) {
    if (path_.empty()) return;
    // Moving both out and clearing them before any check means even a load that fails the checks
    // below discards the expectation.
    const std::string path = std::move(path_), term = std::move(term_);
    path_.clear();
    term_.clear();
    if (term.empty() || !HasSchemePrefix(loadedUrl)) return;
    if (!EqualsIgnoreAsciiCase(ArchiveUrlToPath(SplitUrlSuffix(loadedUrl).address), path)) return;
    WebKitFindController* find = webkit_web_view_get_find_controller(view);
    // G_MAXUINT as the match limit lets the controller count every match on the page.
    webkit_find_controller_search(find, term.c_str(),
                                  WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND, G_MAXUINT);
    g_debug("search term marked in %s", path.c_str());
}

}  // namespace quillora
