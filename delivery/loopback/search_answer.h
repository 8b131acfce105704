// A presentation's own addresses on the web server, below "/NAME/-/": its
// full-text search ("-/search?q=TERM", a page of hits or JSON) and the
// bar that the viewer's browser stand-in shows above the site ("-/": the
// title, a Home link and a search box, the site in a frame below it, so
// that the pages themselves go out as stored).
//
// The search is the viewer's own (search/searcher.h), run with the
// presentation's options and its stored index, and with a search index
// kept for later searches as the window keeps one: the hits and their
// order are those of the window and of `quillora --search`. It runs on the
// server's thread, so it is bounded: at most kSearchSlots at once, each
// stopped at a deadline (what was found by then is answered, with a note).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/presentation.h"
#include "archive/site_layout.h"
#include "delivery/loopback/site_answer.h"
#include "search/searcher.h"

namespace quillora {

// The segment after a presentation's name that its own addresses lie below.
inline constexpr std::string_view kSiteToolsSegment = "-";
// Hits on one page unless `count` asks for another number (at most kMaxHitsPerPage).
inline constexpr std::size_t kHitsPerPage = 50;
inline constexpr std::size_t kMaxHitsPerPage = 1000;
// A longer term (in bytes, once decoded) is refused.
inline constexpr std::size_t kMaxSearchTerm = 256;
// Searches that run at once, for one presentation; a search waits for a
// slot within its own time.
inline constexpr unsigned kSearchSlots = 2;
inline constexpr std::chrono::milliseconds kSearchTime{5000};

// One search as a query gives it, or what is wrong with the query.
struct SearchQuery {
    std::string term;
    SearchMode mode = SearchMode::AllText;
    bool json = false;
    std::size_t start = 0;  // the first hit shown, from 0
    std::size_t count = kHitsPerPage;
    std::string problem;  // empty when the query can be searched
};

// Reads "q", "mode" (all, titles, keywords), "format" (html, json), "start"
// and "count" from a query string as a form sends it ("+" a space, "%XX"
// a byte). A term that is empty, longer than kMaxSearchTerm, not UTF-8 or
// holds a control byte is a problem, as is a value that is not one of
// those named.
SearchQuery ParseSearchQuery(std::string_view query);

class SiteSearch {
public:
    // `sitePath`: where the presentation's files are served ("/PREFIX/NAME"
    // or "/NAME"); `indexBudget`: the bytes its search index may keep.
    SiteSearch(const Presentation& presentation, const SiteLayout& layout, std::string sitePath, std::string title,
               std::size_t indexBudget, std::chrono::milliseconds timeLimit = kSearchTime);
    ~SiteSearch();
    SiteSearch(const SiteSearch&) = delete;
    SiteSearch& operator=(const SiteSearch&) = delete;

    // The answer for a request whose decoded path segments (the name
    // first) lie below "NAME/-/"; nothing for a path that is not one of its
    // addresses (it may then be a stored file). Safe from several threads.
    std::optional<SiteAnswer> Answer(const std::vector<std::string>& segments, std::string_view method,
                                     std::string_view query) const;

    // Where a hit's page is served: the site's path and the archive path's
    // place below the layout's base, percent-encoded.
    std::string ServedPath(const std::string& archivePath) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The search box for the listing of presentations: a form that asks
// `action` ("NAME/-/search").
std::string SearchFormHtml(std::string_view action);

// A stored title as people read it: entities decoded ("Tea &amp; Co" is
// "Tea & Co"), in UTF-8; to be escaped for HTML.
std::string ReadableTitle(std::string_view storedTitle);

}  // namespace quillora
