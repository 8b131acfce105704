// The web server's search (NAME/-/search) and bar (NAME/-/), asked through
// SiteCatalog as the server asks it: the hits are the viewer's own, in its
// order, paged; bad queries are refused; titles and links are escaped; a
// search that runs out of time says so.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/site_layout.h"
#include "delivery/loopback/search_answer.h"
#include "delivery/loopback/site_answer.h"
#include "support/search_fixture.h"

using namespace quillora;
using quillora::test::CompiledSite;
using Pages = std::map<std::string, std::string>;

namespace {

// Builds a request carrying only a method and a target, as the server would hand it over, and
// returns the catalog's whole answer, so tests can read status, headers and body together.
SiteAnswer Ask(const SiteCatalog& catalog, const std::string& target, const std::string& method = "GET") {
    SiteRequest request;
    request.method = method;
    request.target = target;
    return catalog.Answer(request);
}

// Percent-escapes every byte except ASCII letters and digits, so a term reaches the parser
// unchanged: a space becomes "%20" and "+" becomes "%2B" rather than being read as a space, and
// UTF-8 "é" (bytes 0xC3 0xA9) becomes "%C3%A9", high nibble then low nibble.
std::string QueryEscape(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

// Undoes percent-escapes in a link so it can be compared with a plain path; a '%' is read as two
// hex digits only when both follow it, and any other byte is copied as it stands.
std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The (title, url) pairs of a JSON answer: an array of flat objects of
// strings, as the server writes them.
std::vector<std::pair<std::string, std::string>> ParseHits(const std::string& json) {
    // A small hand parser that accepts exactly the shape the server writes, with each object
    // holding "title" then "url"; any other shape adds a test failure and yields an empty list.
    std::vector<std::pair<std::string, std::string>> hits;
    std::size_t at = 0;
    const auto fail = [&](const char* why) {
        ADD_FAILURE() << why << " at " << at << " in " << json;
        return std::vector<std::pair<std::string, std::string>>{};
    };
    // Only spaces and newlines are skipped between tokens, matching the server's output.
    const auto skip = [&] {
        while (at < json.size() && (json[at] == ' ' || json[at] == '\n')) ++at;
    };
    // Reads one quoted string into `out`, undoing backslash escapes; returns true only when a
    // closing quote was found, and steps past it.
    const auto string = [&](std::string& out) {
        skip();
        if (at >= json.size() || json[at] != '"') return false;
        out.clear();
        for (++at; at < json.size() && json[at] != '"'; ++at) {
            if (json[at] != '\\') {
                out += json[at];
                continue;
            }
            const char c = json[++at];
            if (c == 'u') {
                const int code = std::stoi(json.substr(at + 1, 4), nullptr, 16);
                if (code >= 0x80) return false;  // the server escapes only ASCII
                out += static_cast<char>(code);
                at += 4;
            } else {
                out += c;
            }
        }
        return at++ < json.size();
    };
    // Skips blanks, then consumes one character whether or not it matches, and reports whether it
    // was `c`.
    const auto expect = [&](char c) {
        skip();
        return at < json.size() && json[at++] == c;
    };
    if (!expect('[')) return fail("no [");
    skip();
    // An empty array is a valid answer, for instance when nothing matched or the search stopped
    // early.
    if (at < json.size() && json[at] == ']') return hits;
    do {
        std::string key1, title, key2, url;
        if (!expect('{') || !string(key1) || !expect(':') || !string(title) || !expect(',') || !string(key2) ||
            !expect(':') || !string(url) || !expect('}') || key1 != "title" || key2 != "url")
            return fail("not {\"title\": ..., \"url\": ...}");
        hits.emplace_back(title, url);
    } while (expect(','));
    // The final `expect(',')` consumed the character after the last object, so step back to
    // re-read it as the closing ']'.
    --at;
    if (!expect(']')) return fail("no ]");
    return hits;
}

// Gives the `mode=` value the server takes for each search mode.
const char* ModeName(SearchMode mode) {
    return mode == SearchMode::TitlesOnly ? "titles" : mode == SearchMode::KeywordsOnly ? "keywords" : "all";
}

// The two compiler flags under test, which the request built for the viewer's search must be given
// the same values.
TCompilerOptions Options(bool optimize, bool sort) {
    TCompilerOptions options;
    options.OptimizeSearching = optimize;
    options.SortSearch = sort;
    return options;
}

}  // namespace

// Runs every test term in every mode, on a site compiled plainly and on one compiled optimized and
// sorted, and compares the server's JSON with the viewer's own search run to the end.
TEST(SiteSearch, HitsAreTheViewersInItsOrderAndPageThroughTheSameList) {
    for (const bool optimize : {false, true}) {
        // Sorting by title on one side, so that both orders are held to it.
        const CompiledSite site(test::kSearchPages, Options(optimize, optimize), /*searchIndex=*/true);
        const Presentation presentation = ReadDirectoryBlock(site.output);
        const SiteLayout layout(presentation);
        const SiteCatalog catalog({site.output}, "", false);
        for (const auto& term : test::kSearchTerms) {
            // Terms the parser refuses have no hit list to compare; their refusal pages are
            // checked in the next test.
            if (!ParseSearchQuery("q=" + QueryEscape(term)).problem.empty()) continue;  // refused: tested below
            for (const auto mode : {SearchMode::AllText, SearchMode::TitlesOnly, SearchMode::KeywordsOnly}) {
                auto request = test::RequestOver(presentation, site.output, term, mode, 0);
                request.optimizeSearching = optimize;
                request.sortSearch = optimize;
                // The reference list: hits in the viewer's order, with the same optimize and sort
                // settings as the compiled site.
                const auto expected = test::SearchToTheEnd(request).hits;
                const std::string what = term + " in " + ModeName(mode) + (optimize ? ", optimized" : "");
                const std::string base = "/site/-/search?q=" + QueryEscape(term) + "&mode=" + ModeName(mode) +
                                         "&format=json";
                // A count of 1000 is the largest allowed (1001 is refused below), so one page
                // holds the whole list for these terms.
                const auto all = Ask(catalog, base + "&count=1000");
                ASSERT_EQ(all.status, 200) << what << ": " << all.bodyText();
                EXPECT_EQ(all.header("Content-Type"), "application/json");
                // The hit count is also sent as a header, which must agree with the length of the
                // list.
                EXPECT_EQ(all.header("X-Search-Hits"), std::to_string(expected.size())) << what;
                const auto got = ParseHits(all.bodyText());
                ASSERT_EQ(got.size(), expected.size()) << what;
                for (std::size_t i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(got[i].first, expected[i].title) << what;
                    // The served path of the hit's page, which answers it.
                    EXPECT_EQ(PercentDecoded(got[i].second),
                              "/site/" + *layout.RelativePath(expected[i].location.location)) << what;
                    // Following each link must reach a page the catalog serves.
                    EXPECT_EQ(Ask(catalog, got[i].second).status, 200) << what << ": " << got[i].second;
                }
                // Two at a time from `start`: the same list, cut in pages.
                std::vector<std::pair<std::string, std::string>> paged;
                // `start` runs up to and including the hit count, so the last request may begin at
                // or past the end; it must then add nothing. With 5 hits the starts are 0, 2 and
                // 4, giving 2, 2 and 1 hits.
                for (std::size_t start = 0; start <= expected.size(); start += 2) {
                    const auto part = ParseHits(
                        Ask(catalog, base + "&count=2&start=" + std::to_string(start)).bodyText());
                    EXPECT_LE(part.size(), 2u);
                    paged.insert(paged.end(), part.begin(), part.end());
                }
                EXPECT_EQ(paged, got) << what;
            }
        }
    }
}

// Each malformed query gets a 400 HTML page whose text names the reason; the table pairs a query
// with a word that page must contain.
TEST(SiteSearch, RefusesQueriesItCannotSearchWithAPageThatSaysWhy) {
    const CompiledSite site(Pages{{"index.htm", "<html><head><title>Home</title></head><body>tea</body></html>"}});
    const SiteCatalog catalog({site.output}, "", false);
    const struct {
        std::string query;
        const char* says;
    } refused[] = {
        {"", "empty"},
        {"q=", "empty"},
        {"q=&mode=titles", "empty"},
        {"q=" + std::string(257, 'a'), "longer than 256"},
        {"q=tea%0Aleaf", "control"},
        {"q=tea%01", "control"},
        {"q=%7F", "control"},
        {"q=tea%FF", "not UTF-8"},
        {"q=%C0%AF", "not UTF-8"},  // an overlong "/"
        {"q=tea%G1", "malformed"},
        {"q=tea%2", "malformed"},
        {"q=tea&mode=body", "mode"},
        {"q=tea&format=xml", "format"},
        {"q=tea&start=-1", "start"},
        {"q=tea&count=0", "count"},
        {"q=tea&count=1001", "count"},
    };
    // Every refusal is an HTML page whatever format was asked for, as the `format=xml` case shows.
    for (const auto& r : refused) {
        const auto answer = Ask(catalog, "/site/-/search?" + r.query);
        EXPECT_EQ(answer.status, 400) << r.query;
        EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=utf-8") << r.query;
        EXPECT_NE(answer.bodyText().find(r.says), std::string::npos) << r.query << ": " << answer.bodyText();
    }
    // The longest term, the first of repeated names, "+" as a space.
    EXPECT_EQ(Ask(catalog, "/site/-/search?q=" + std::string(256, 'a')).status, 200);
    // With `q` repeated, the first value counts: "tea" is searched rather than the empty one, so
    // the single page is found.
    EXPECT_EQ(ParseHits(Ask(catalog, "/site/-/search?q=tea&q=&format=json").bodyText()).size(), 1u);
    EXPECT_EQ(ParseSearchQuery("q=green+tea").term, "green tea");
    // Only GET and HEAD are answered; any other method gets 405, with an Allow header listing the
    // two.
    const auto posted = Ask(catalog, "/site/-/search?q=tea", "POST");
    EXPECT_EQ(posted.status, 405);
    EXPECT_EQ(posted.header("Allow"), "GET, HEAD");
    // HEAD answers as GET would and counts the length, but sends no body.
    const auto head = Ask(catalog, "/site/-/search?q=tea", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_FALSE(head.sendBody);
    EXPECT_GT(head.length, 0u);
}

// A page whose title and file name both hold HTML-special characters must appear escaped in both
// the HTML list and the JSON list.
TEST(SiteSearch, EscapesEveryTitleAndAddressItShows) {
    const std::string evil = "<script>alert(\"x\")</script> & 'more'";
    const CompiledSite site(Pages{{"index.htm", "<html><head><title>Home</title></head><body>home</body></html>"},
                             {"odd <name> \"q\" & 'x'.htm",
                              "<html><head><title>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; 'more'"
                              "</title></head><body>needle</body></html>"}});
    const SiteCatalog catalog({site.output}, "", false);
    const auto html = Ask(catalog, "/site/-/search?q=needle").bodyText();
    EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<name>"), std::string::npos) << html;
    // The apostrophe arrives raw in the title, yet is written as &#39; on output, along with <, >,
    // " and &.
    EXPECT_NE(html.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;more&#39;"), std::string::npos)
        << html;
    // In the link, characters unsafe in a URL are percent-escaped first, and then '&' and '\'' are
    // HTML-escaped, since they pass through the URL escaping unchanged.
    EXPECT_NE(html.find("href=\"../odd%20%3Cname%3E%20%22q%22%20&amp;%20&#39;x&#39;.htm\""), std::string::npos) << html;
    // The term, echoed in the form and the heading, is escaped too.
    const auto echoed = Ask(catalog, "/site/-/search?q=%22%3E%3Cscript%3E").bodyText();
    EXPECT_EQ(echoed.find("<script>"), std::string::npos) << echoed;

    const auto json = Ask(catalog, "/site/-/search?q=needle&format=json").bodyText();
    // In the JSON, '<' is never written raw; it appears only as an escape, which ParseHits decodes
    // back to the original title.
    EXPECT_EQ(json.find('<'), std::string::npos) << json;
    const auto hits = ParseHits(json);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].first, evil);
    EXPECT_EQ(Ask(catalog, hits[0].second).status, 200) << hits[0].second;
}

TEST(SiteSearch, ASearchOutOfTimeAnswersWhatItFoundAndSaysItStopped) {
    const CompiledSite site(Pages{{"index.htm", "<html><head><title>Home</title></head><body>tea</body></html>"},
                             {"a.htm", "<html><head><title>A</title></head><body>tea</body></html>"}});
    Presentation presentation = ReadDirectoryBlock(site.output);
    presentation.executablePath = site.output;
    const SiteLayout layout(presentation);
    // A time limit of zero makes every search stop before finding anything.
    const SiteSearch late(presentation, layout, "/site", "Home", 1 << 20, std::chrono::milliseconds(0));
    for (int twice = 0; twice < 2; ++twice) {  // an unfinished search is not kept and answered again
        const auto json = late.Answer({"site", "-", "search"}, "GET", "q=tea&format=json");
        ASSERT_TRUE(json);
        EXPECT_EQ(json->status, 200);
        EXPECT_EQ(json->header("X-Search-Stopped"), "time");
        // A stopped search still answers 200, with an empty list and a header saying it ran out of
        // time.
        EXPECT_EQ(json->bodyText(), "[]\n");
    }
    const auto html = late.Answer({"site", "-", "search"}, "GET", "q=tea");
    // The HTML answer tells the reader that the search stopped.
    EXPECT_NE(html->bodyText().find("The search stopped after"), std::string::npos) << html->bodyText();

    // Built without the time argument, the search runs to completion and both pages match "tea".
    const SiteSearch inTime(presentation, layout, "/site", "Home", 1 << 20);
    const auto json = inTime.Answer({"site", "-", "search"}, "GET", "q=tea&format=json");
    EXPECT_EQ(json->header("X-Search-Stopped"), "");
    EXPECT_EQ(ParseHits(json->bodyText()).size(), 2u);
    // Paths that are no address of its own are left to the files.
    EXPECT_FALSE(inTime.Answer({"site", "-", "other.htm"}, "GET", ""));
    EXPECT_FALSE(inTime.Answer({"site", "-", "search", "x"}, "GET", ""));
    EXPECT_FALSE(inTime.Answer({"site", "a.htm"}, "GET", ""));
}

TEST(SiteSearch, TheBarAndTheListingLeadToItAndTheStandInSearchesToo) {
    const CompiledSite site(Pages{{"index.htm", "<html><head><title>Tea &amp; Co</title></head><body>tea</body></html>"},
                             {"gen.htm", "<html><head><title>Gen</title></head><body>generate</body></html>"}});
    const SiteCatalog catalog({site.output}, "", false);
    // The bar lives at the site prefix followed by "-/".
    EXPECT_EQ(catalog.ShellPath(0), "/site/-/");
    const auto moved = Ask(catalog, "/site/-");
    // The address without its trailing slash redirects with a relative Location, so the bar's
    // relative links resolve.
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(moved.header("Location"), "-/");
    const auto bar = Ask(catalog, "/site/-/");
    EXPECT_EQ(bar.status, 200);
    const auto text = bar.bodyText();
    // The bar shows the site's escaped title, frames the home page in an iframe named "page", and
    // has a search form that targets that frame and offers a titles-only choice.
    for (const auto* part : {"<title>Tea &amp; Co</title>", "<iframe name=\"page\"", "src=\"../index.htm\"",
                             "action=\"search\"", "target=\"page\"", "name=\"q\"", "value=\"titles\""})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    // The root listing's form also sends queries to the site's search.
    EXPECT_NE(Ask(catalog, "/").bodyText().find("action=\"site/-/search\""), std::string::npos);

    // The stand-in: below its prefix, and a term that holds a form action's
    // keyword ("GENERATE") is searched, not taken for the action.
    const SiteCatalog standIn({site.output}, "/tok", true);
    EXPECT_EQ(standIn.ShellPath(0), "/tok/site/-/");
    const auto hits = ParseHits(Ask(standIn, "/tok/site/-/search?q=generate&format=json").bodyText());
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], std::make_pair(std::string("Gen"), std::string("/tok/site/gen.htm")));
    // Without the prefix the search is not found.
    EXPECT_EQ(Ask(standIn, "/site/-/search?q=generate").status, 404);
}

// A presentation compiled again and renamed over the served file: from the
// next look at the file on, the search is that of the new file, not the
// answers kept of the old one.
TEST(SiteSearch, FollowsThePresentationFileAsItIsReplaced) {
    const CompiledSite old(Pages{{"index.htm", "<html><head><title>Prices</title></head><body>list 2024</body></html>"}});
    const CompiledSite edited(
        Pages{{"index.htm", "<html><head><title>Prices</title></head><body>list 2025</body></html>"},
              {"more.htm", "<html><head><title>More</title></head><body>list 2025 and more</body></html>"}});
    // The served name gives the site its path, here "/served/".
    const std::string served = old.dir.file("served.qv");
    std::filesystem::copy_file(old.output, served);
    const SiteCatalog catalog({served}, "", false);
    const auto hits = [&](const char* term) {
        return ParseHits(Ask(catalog, std::string("/served/-/search?format=json&q=") + term).bodyText()).size();
    };
    EXPECT_EQ(hits("2024"), 1u);
    EXPECT_EQ(hits("2025"), 0u);

    const std::string next = old.dir.file("next.qv");
    std::filesystem::copy_file(edited.output, next);
    // Renaming the edited build over the served file replaces it in one step, so the server never
    // sees a half-copied file.
    std::filesystem::rename(next, served);
    // Waiting more than the one-second interval makes sure the next search looks at the file
    // again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the file is looked at once a second
    EXPECT_EQ(hits("2024"), 0u);
    // Both pages of the edited build contain "2025", and no answer from the old file is reused.
    EXPECT_EQ(hits("2025"), 2u);
}
