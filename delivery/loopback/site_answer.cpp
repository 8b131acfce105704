#include "delivery/loopback/site_answer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "archive/access.h"
#include "archive/io/ascii.h"
#include "archive/io/path_parts.h"
#include "archive/presentation.h"
#include "archive/site_layout.h"
#include "delivery/http_answer.h"
#include "delivery/loopback/search_answer.h"
#include "delivery/loopback/site_edition.h"
#include "delivery/scheme_handler.h"
#include "feedback/texts/form_keywords.h"
#include "model/url_utils.h"
#include "viewer/hash_commands.h"

namespace quillora {

namespace {

// Longer request paths name no stored file (keys hold at most 255 bytes).
constexpr std::size_t kMaxPath = 4096;
// Stored files may be kept by browsers for an hour; after that the ETag or Last-Modified lets a
// conditional request end in a 304.
constexpr const char* kFileCaching = "public, max-age=3600";
// The notice lives at "PREFIX/.quillora/needs-viewer"; SiteName strips leading dots, so no
// presentation can take this folder's name.
constexpr const char* kNoticeFolder = ".quillora";
constexpr const char* kNoticeName = "needs-viewer";

// Returns -1 for anything that is not a hex digit, so a bad "%XX" escape makes DecodePathSegments
// refuse the whole path; both letter cases are accepted.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only spaces and tabs are stripped, the whitespace allowed around items of an HTTP list.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// If-None-Match: "*", or a list of tags, weak ones compared as strong.
bool TagListMatches(std::string_view list, const std::string& tag) {
    // The loop runs while start <= size, so an empty item after a trailing comma is also looked
    // at. Example: list `"a", W/"b"` with tag `"b"` trims the second item to W/"b", drops the "W/"
    // and matches.
    std::size_t start = 0;
    while (start <= list.size()) {
        auto end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        auto item = Trim(list.substr(start, end - start));
        if (item == "*") return true;
        if (item.size() > 2 && item.substr(0, 2) == "W/") item.remove_prefix(2);
        if (item == tag) return true;
        start = end + 1;
    }
    return false;
}

// Constant-time comparison of the token part of a path.
bool SameBytes(std::string_view a, std::string_view b) {
    // Strings of different lengths return at once; for equal lengths every byte is XORed into
    // diff, so the time taken does not depend on where the first difference is.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The path part of an archive URL ("qv32pp:" cut off): percent-encoded.
std::string EncodedPath(const std::string& path) {
    // PathToUrl yields the scheme prefix followed by the encoded path; cutting
    // kSchemePrefix.size() characters keeps just the path.
    const auto url = PathToUrl(path);
    return url.substr(kSchemePrefix.size());
}

// Example: 15 MiB gives "15 MB" (at least 10 << 20 bytes), 1.5 MiB gives "1.5 MB", 2048 gives "2
// KB", 500 gives "500 B".
std::string SizeText(std::uint64_t bytes) {
    char text[32];
    if (bytes >= 10u << 20) std::snprintf(text, sizeof text, "%.0f MB", bytes / 1048576.0);
    else if (bytes >= 1u << 20) std::snprintf(text, sizeof text, "%.1f MB", bytes / 1048576.0);
    else if (bytes >= 1024) std::snprintf(text, sizeof text, "%.0f KB", bytes / 1024.0);
    else std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    return text;
}

// The body is copied into a shared byte vector, and length is set to its full size, so the answer
// is sent whole from offset 0.
SiteAnswer TextAnswer(int status, std::string text, const char* type) {
    SiteAnswer answer;
    answer.status = status;
    answer.headers.emplace_back("Content-Type", type);
    answer.length = text.size();
    answer.bytes = std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
    return answer;
}

// Error pages carry no-cache so a browser does not keep showing a 404 or 503 once the cause is
// gone.
SiteAnswer StatusAnswer(int status, std::string_view detail) {
    auto answer = TextAnswer(status, StatusPage(status, detail), kStatusPageType);
    answer.headers.emplace_back("Cache-Control", "no-cache");
    return answer;
}

// A presentation that is gone or being replaced: asked again shortly.
SiteAnswer Unavailable(const std::string& why) {
    // Retry-After of 5 seconds tells the client when to ask again while the file is being
    // replaced.
    auto answer = StatusAnswer(503, "演示文稿暂时不可用 / The presentation is not available at the moment: " + why);
    answer.headers.emplace_back("Retry-After", "5");
    return answer;
}

// The location also goes into the status page's text, for clients that show the body instead of
// following the header.
SiteAnswer Redirect(const std::string& location) {
    auto answer = StatusAnswer(302, location);
    answer.headers.emplace_back("Location", location);
    return answer;
}

// The value of `name` in a query ("a=1&c=QLPRINT"), as written.
std::string QueryValue(std::string_view query, std::string_view name) {
    std::size_t start = 0;
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const auto item = query.substr(start, end - start);
        if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=')
            return std::string(item.substr(name.size() + 1));
        start = end + 1;
    }
    return {};
}

// The page that stands in for what only the viewer's window can do.
SiteAnswer NoticeAnswer(std::string_view what) {
    std::string text =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>需要完整的查看器 / Needs the full viewer"
        "</title></head>\n<body><h1>需要完整的查看器</h1>\n"
        "<p>这一功能（" + EscapeHtml(what) + "）只能在演示文稿自己的窗口中使用。浏览器只显示网页。</p>\n"
        "<h2>Needs the full viewer</h2>\n"
        "<p>This feature (" + EscapeHtml(what) + ") works only in the presentation's own window; "
        "the browser shows the pages only. The window needs WebKitGTK 4.1: "
        "<code>libwebkit2gtk-4.1-0</code> (Debian, Ubuntu), <code>webkit2gtk4.1</code> (Fedora), "
        "<code>webkit2gtk-4.1</code> (Arch).</p>\n"
        "<p><a href=\"javascript:history.back()\">返回 / Back</a></p></body></html>\n";
    auto answer = TextAnswer(200, std::move(text), kStatusPageType);
    answer.headers.emplace_back("Cache-Control", "no-store");
    return answer;
}

// The viewer's commands, as links name them.
constexpr HashCommand kCommands[] = {HashCommand::Back,      HashCommand::Forward,        HashCommand::Exit,
                                     HashCommand::Print,     HashCommand::Search,         HashCommand::Favorites,
                                     HashCommand::AddToFavorites, HashCommand::History, HashCommand::PageSetup};

// Sends links that end in one of the viewer's commands (they never reach
// a server: the browser keeps fragments) to the notice page instead.
std::string NoticeScript(const std::string& prefix) {
    // Joins the command texts without their first character, the "#", into a regex alternation.
    // The listener runs in the capture phase (the `true` argument), ahead of the page's own
    // handlers. It turns a click on a link ending in "#COMMAND" into a visit to the notice page
    // with ?c=COMMAND.
    std::string commands;
    for (const auto command : kCommands) {
        if (!commands.empty()) commands += '|';
        commands += HashCommandText(command).substr(1);
    }
    return "<script>(function(){var r=/#(" + commands + ")$/;document.addEventListener('click',function(e){"
           "var a=e.target&&e.target.closest?e.target.closest('a[href]'):null;if(!a)return;"
           "var m=r.exec(a.getAttribute('href'));if(!m)return;e.preventDefault();"
           "location.href='" + prefix + "/" + kNoticeFolder + "/" + kNoticeName + "?c='+m[1];},true);})();</script>";
}

// True when the page names one of the viewer's commands ("#QLPRINT"),
// written as pages write them.
bool LinksToCommand(const std::vector<std::uint8_t>& page) {
    // A plain byte scan that tries every command's text at each "#QL" found. Text or script that
    // merely contains such a command therefore counts too, without any HTML parsing.
    const std::string_view text(reinterpret_cast<const char*>(page.data()), page.size());
    for (auto at = text.find("#QL"); at != std::string_view::npos; at = text.find("#QL", at + 1)) {
        const auto rest = text.substr(at);
        for (const auto command : kCommands) {
            if (rest.substr(0, HashCommandText(command).size()) == HashCommandText(command)) return true;
        }
    }
    return false;
}

// The script put before "</head>", or in front of the page without one.
std::vector<std::uint8_t> WithScript(const std::vector<std::uint8_t>& page, const std::string& script) {
    // Finds the first "</head" in any letter case. When there is none, at stays 0 and the script
    // goes before the whole page; the page's bytes are otherwise copied unchanged around it.
    const std::string_view text(reinterpret_cast<const char*>(page.data()), page.size());
    std::size_t at = 0;
    const std::string_view tag = "</head";
    for (std::size_t i = 0; i + tag.size() <= text.size(); ++i) {
        if (text[i] == '<' && EqualsIgnoreAsciiCase(text.substr(i, tag.size()), tag)) {
            at = i;
            break;
        }
    }
    std::vector<std::uint8_t> out;
    out.reserve(page.size() + script.size());
    out.insert(out.end(), page.begin(), page.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), script.begin(), script.end());
    out.insert(out.end(), page.begin() + static_cast<std::ptrdiff_t>(at), page.end());
    return out;
}

}  // namespace

// Header names compare case-insensitively and the first match is returned; an absent header gives
// an empty string.
std::string SiteAnswer::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (EqualsIgnoreAsciiCase(key, name)) return value;
    return {};
}

// Reads `length` bytes from offset `first`, from whichever source is set: bytes, then stream, then
// file. A stream may deliver fewer bytes, so the text is cut to what was read. HEAD and 304
// answers (sendBody false) give nothing.
std::string SiteAnswer::bodyText() const {
    if (!sendBody || length == 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    if (bytes) {
        std::memcpy(text.data(), bytes->data() + first, text.size());
    } else if (stream) {
        text.resize(stream->ReadFull(reinterpret_cast<std::uint8_t*>(text.data()), text.size(), first));
    } else {
        file->ReadAt(first, text.data(), text.size());
    }
    return text;
}

// Keeps the file name without its last extension; a dot at position 0 is not taken as one. Each
// run of other bytes becomes one dash. Example: "My Manual (v2).x" gives "My-Manual-v2-", and the
// trailing dash is then trimmed to "My-Manual-v2". A name left empty falls back to "presentation".
std::string SiteName(std::string_view path) {
    auto name = FileNamePart(path);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    std::string out;
    bool dash = false;
    for (const char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        if (keep) {
            out += c;
            dash = false;
        } else if (!dash) {
            out += '-';
            dash = true;
        }
    }
    // A leading "." would hide it (and names the server's own folder).
    while (!out.empty() && (out.front() == '.' || out.front() == '-')) out.erase(0, 1);
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "presentation" : out;
}

// Names of days and months as HTTP writes them, whatever the locale.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The same table is used for writing dates and for matching the month when parsing them.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// gmtime_r gives UTC fields; the % 7 and % 12 keep the table indexes in range.
std::string HttpDate(std::time_t time) {
    std::tm tm{};
    gmtime_r(&time, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
                  kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// Only the fixed 29-byte form is read: day at 5, month at 8, year at 12, and hour, minute and
// second at 17, 20 and 23. The weekday name is not checked. Seconds up to 60 allow a leap second,
// and timegm reads the fields as UTC.
bool ParseHttpDate(std::string_view text, std::time_t& time) {
    // "Sun, 06 Nov 1994 08:49:37 GMT": the only form a client sends back.
    if (text.size() != 29 || text[3] != ',' || text.substr(25) != " GMT") return false;
    // Reads exactly `digits` decimal digits starting at `at`, and fails on any other byte.
    const auto number = [&](std::size_t at, std::size_t digits, int& out) {
        out = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    std::tm tm{};
    int month = -1;
    // The month must match one of the three-letter names exactly, including case.
    for (int m = 0; m < 12; ++m)
        if (text.substr(8, 3) == kMonths[m]) month = m;
    int year = 0;
    if (month < 0 || !number(5, 2, tm.tm_mday) || !number(12, 4, year) || !number(17, 2, tm.tm_hour) ||
        !number(20, 2, tm.tm_min) || !number(23, 2, tm.tm_sec) || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':')
        return false;
    if (tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60) return false;
    tm.tm_mon = month;
    tm.tm_year = year - 1900;
    time = timegm(&tm);
    return time != static_cast<std::time_t>(-1);
}

// The path must start with "/". An empty segment is allowed only at the end, so "/" alone gives
// one empty segment (the listing) and "/a/" ends in an empty one. "." and ".." are refused.
// Control bytes, DEL and backslash are checked after decoding, so encoding them does not help.
// Example: "/a%20b/c/" gives {"a b", "c", ""}.
bool DecodePathSegments(std::string_view rawPath, std::vector<std::string>& segments) {
    segments.clear();
    if (rawPath.empty() || rawPath[0] != '/') return false;
    std::string current;
    for (std::size_t i = 1; i <= rawPath.size(); ++i) {
        if (i == rawPath.size() || rawPath[i] == '/') {
            const bool last = i == rawPath.size();
            if (current == "." || current == "..") return false;
            if (current.empty() && !last) return false;
            segments.push_back(std::move(current));
            current.clear();
            continue;
        }
        char c = rawPath[i];
        if (c == '%') {
            // Two hex digits must follow the "%" within the path; for example "/a%2" is refused.
            if (i + 2 >= rawPath.size()) return false;
            const int high = HexValue(rawPath[i + 1]);
            const int low = HexValue(rawPath[i + 2]);
            if (high < 0 || low < 0) return false;
            c = static_cast<char>(high * 16 + low);
            i += 2;
            // An encoded separator would join two segments into one name.
            if (c == '/') return false;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\') return false;
        current += c;
    }
    return true;
}

// One served presentation: its unique name, the watched file that yields the current edition, and
// the search state for that edition.
struct SiteCatalog::Site {
    std::string name;
    std::unique_ptr<WatchedSite> watched;

    // "NAME/-/": the search and the bar of the edition being served, made
    // when first asked for and again when the edition changes (its pages,
    // stored index and kept search index are those of one file).
    struct Searching {
        // Compared by pointer in SearchOf: a new edition object means the search is built again.
        std::shared_ptr<const SiteEdition> edition;
        std::unique_ptr<SiteSearch> search;
    };
    std::string sitePath;
    std::size_t searchBudget = 0;
    // The mutex guards `searching`. The shared_ptr handed out keeps an older Searching alive for a
    // request still using it after a newer edition has replaced it.
    mutable std::mutex searchMutex;
    mutable std::shared_ptr<const Searching> searching;

    // The SiteSearch is built while the lock is held, so requests that arrive together for a new
    // edition build it once and then share it.
    std::shared_ptr<const Searching> SearchOf(const std::shared_ptr<const SiteEdition>& edition) const {
        std::lock_guard lock(searchMutex);
        if (!searching || searching->edition != edition) {
            auto made = std::make_shared<Searching>();
            made->edition = edition;
            made->search = std::make_unique<SiteSearch>(edition->access->presentation(), *edition->layout, sitePath,
                                                        edition->title, searchBudget);
            searching = std::move(made);
        }
        return searching;
    }
};

// Throws on a folder, or when a WatchedSite cannot be made; in the second case the message names
// the full path. The constructor then picks a unique name and sets the site's path and its search
// budget.
SiteCatalog::SiteCatalog(const std::vector<std::string>& paths, std::string prefix, bool viewerNotice)
    : prefix_(std::move(prefix)), viewerNotice_(viewerNotice) {
    // The cache's bound holds for the whole server.
    const auto cacheBytes = ItemCache::LimitFromEnvironment() / std::max<std::size_t>(1, paths.size());
    for (const auto& path : paths) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw std::runtime_error(path + " is a folder, not a presentation");
        auto site = std::make_unique<Site>();
        try {
            site->watched = std::make_unique<WatchedSite>(path, cacheBytes);
        } catch (const std::exception& e) {
            // On the server's own terminal the whole path helps; pages never show it.
            const std::string why = e.what();
            const std::string shown = FileNamePart(path);
            // Example: for path "/data/a.bin" and the message "a.bin: damaged", the message
            // becomes "/data/a.bin: damaged". A message that does not start with the file name
            // gets the path appended in parentheses.
            throw std::runtime_error(why.compare(0, shown.size(), shown) == 0 ? path + why.substr(shown.size())
                                                                                 : why + " (" + path + ")");
        }
        // Names stay apart: the second "manual" is "manual-2".
        const auto base = SiteName(path);
        site->name = base;
        // Each candidate is checked against all earlier sites: "manual", "manual-2", "manual-3",
        // and so on.
        for (int n = 2;; ++n) {
            const bool taken = std::any_of(sites_.begin(), sites_.end(),
                                           [&](const auto& other) { return other->name == site->name; });
            if (!taken) break;
            site->name = base + "-" + std::to_string(n);
        }
        site->sitePath = prefix_ + "/" + site->name;
        site->searchBudget = DefaultSearchIndexBudget() / std::max<std::size_t>(1, paths.size());
        sites_.push_back(std::move(site));
    }
}

SiteCatalog::~SiteCatalog() = default;

std::size_t SiteCatalog::size() const { return sites_.size(); }

const std::string& SiteCatalog::name(std::size_t i) const { return sites_.at(i)->name; }

// The address of the bar that SiteSearch answers below "NAME/-/".
std::string SiteCatalog::ShellPath(std::size_t i) const {
    return prefix_ + "/" + sites_.at(i)->name + "/" + std::string(kSiteToolsSegment) + "/";
}

// Example: prefix "", name "manual", home page "index.htm" gives "/manual/index.htm"; without a
// current edition it gives the site's folder "/manual/".
std::string SiteCatalog::HomePath(std::size_t i) const {
    const auto& site = *sites_.at(i);
    const auto edition = site.watched->Current();
    return prefix_ + "/" + site.name + (edition ? EncodedPath("/" + edition->homePage) : "/");
}

// The lambda returns from each case early; only the HEAD handling after it applies to every
// answer.
SiteAnswer SiteCatalog::Answer(const SiteRequest& request) const {
    const bool head = request.method == "HEAD";
    auto answer = [&]() -> SiteAnswer {
        const bool get = request.method == "GET";
        const auto query = request.target.find('?');
        const std::string_view rawPath = std::string_view(request.target).substr(0, query);
        // Checked on the raw path before any decoding work is done.
        if (rawPath.size() > kMaxPath) return StatusAnswer(414, "");
        std::string_view rest = rawPath;
        // Example with prefix "/tok": "/tok" is redirected to "/tok/", "/tok/x" goes on as "/x",
        // and "/tokx" or "/other" get a bare 404.
        if (!prefix_.empty()) {
            // Anything without the token is missing, and nothing more is said.
            const bool inside = rest.size() > prefix_.size() && rest[prefix_.size()] == '/';
            const bool same = SameBytes(rest.substr(0, std::min(rest.size(), prefix_.size())), prefix_);
            if (same && rest.size() == prefix_.size()) return Redirect(prefix_ + "/");
            if (!same || !inside) return StatusAnswer(404, "");
            rest.remove_prefix(prefix_.size());
        }
        std::vector<std::string> segments;
        // Any path that DecodePathSegments refuses is a 400 with no detail.
        if (!DecodePathSegments(rest, segments)) return StatusAnswer(400, "");
        // A presentation's own addresses first: a search term may hold a
        // form action's keyword.
        if (segments.size() >= 2 && segments[1] == kSiteToolsSegment) {
            // When SiteSearch answers nothing for the segments, the request falls through, and a
            // stored file below "-/" may still be served. An edition that cannot be had is a 503.
            for (const auto& site : sites_) {
                if (site->name != segments[0]) continue;
                std::string problem;
                const auto edition = site->watched->Current(&problem);
                if (!edition) return Unavailable(problem);
                const auto queryText = query == std::string::npos ? std::string_view()
                                                                  : std::string_view(request.target).substr(query + 1);
                if (auto tools = site->SearchOf(edition)->search->Answer(segments, request.method, queryText))
                    return std::move(*tools);
            }
        }
        // FindFormAction looks at the whole target, query included, and only when the notice is
        // enabled.
        const bool formAction = viewerNotice_ && FindFormAction(request.target).has_value();
        if (formAction && (get || head || request.method == "POST")) return NoticeAnswer("form / 表单");
        // Every method other than GET and HEAD is refused here, after the search and notice cases
        // have had their chance.
        if (!get && !head) {
            auto refused = StatusAnswer(405, request.method);
            refused.headers.emplace_back("Allow", "GET, HEAD");
            return refused;
        }
        // "/" alone (one empty segment) is the listing of all presentations.
        if (segments.size() == 1 && segments[0].empty()) return Listing(head);
        // The command shown is limited to at most 24 capital letters, so nothing else from the
        // query reaches the notice page. Any other path in this folder is a 404.
        if (segments[0] == kNoticeFolder) {
            if (viewerNotice_ && segments.size() == 2 && segments[1] == kNoticeName) {
                std::string command;
                if (query != std::string::npos)
                    for (const char c : QueryValue(std::string_view(request.target).substr(query + 1), "c"))
                        if (c >= 'A' && c <= 'Z' && command.size() < 24) command += c;
                return NoticeAnswer("#" + command);
            }
            return StatusAnswer(404, "");
        }
        // Names are unique by construction, so the first match is the only one.
        const auto found = std::find_if(sites_.begin(), sites_.end(),
                                        [&](const auto& site) { return site->name == segments[0]; });
        if (found == sites_.end()) return StatusAnswer(404, segments[0]);
        const Site& site = **found;
        std::string problem;
        const auto edition = site.watched->Current(&problem);
        if (!edition) return Unavailable(problem);
        // Relative links work from the home page's own address only. The
        // address sent is relative too, so that a web server in front may
        // pass the presentations on below a folder of its own.
        if (segments.size() == 1 || (segments.size() == 2 && segments[1].empty())) {
            const auto home = EncodedPath(edition->homePage);
            return Redirect(segments.size() == 1 ? EncodedPath(site.name) + "/" + home : home);
        }
        // The decoded segments after the name are joined back with "/" into a path relative to the
        // layout's base.
        std::string relative;
        for (std::size_t i = 1; i < segments.size(); ++i) {
            if (i > 1) relative += '/';
            relative += segments[i];
        }
        return ServeFile(site, *edition, relative, request, head);
    }();
    // HEAD gets the same status and headers as GET, but no body.
    if (head) answer.sendBody = false;
    return answer;
}

// One row per site with a relative link "NAME/", the readable title (or the name when the file is
// unavailable), the file name, its size and a search form. Every field is HTML-escaped.
SiteAnswer SiteCatalog::Listing(bool) const {
    std::string text =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width\"><title>演示文稿 / Presentations</title>\n"
        "<style>body{font-family:sans-serif;margin:2em}td{padding:.3em 1em}td.size{text-align:right}</style>"
        "</head>\n<body><h1>演示文稿 / Presentations</h1>\n<table>\n";
    for (const auto& site : sites_) {
        const auto edition = site->watched->Current();
        text += "<tr><td><a href=\"" + EscapeHtml(site->name + "/") + "\">" +
                EscapeHtml(edition ? ReadableTitle(edition->title) : site->name) + "</a></td><td>" +
                EscapeHtml(FileNamePart(site->watched->path())) + "</td><td class=\"size\">" +
                (edition ? SizeText(edition->fileSize) : std::string("暂时不可用 / unavailable")) + "</td><td>" +
                SearchFormHtml(site->name + "/-/search") + "</td></tr>\n";
    }
    text += "</table></body></html>\n";
    auto answer = TextAnswer(200, std::move(text), "text/html; charset=utf-8");
    // The list changes with the server's command line: always asked anew.
    answer.headers.emplace_back("Cache-Control", "no-cache");
    return answer;
}

// The relative path is placed below the layout's base and resolved in the edition; with no file or
// no entry the answer is a 404.
SiteAnswer SiteCatalog::ServeFile(const Site& site, const SiteEdition& edition, const std::string& relative,
                                  const SiteRequest& request, bool) const {
    const auto url = PathToUrl(edition.layout->ArchivePath(relative));
    const auto file = edition.core->Resolve(url);
    if (!file || !file->entry) return StatusAnswer(404, "/" + site.name + "/" + relative);
    // The template step reads the window's form data: a browser gets the
    // page as stored.
    // A large page goes out as it is expanded, unless the stand-in must look
    // at it whole for the viewer's commands.
    const auto content = edition.core->Load(*file, false, !viewerNotice_);
    // Only a page that links to one of the viewer's commands gets the
    // script: every other page goes out as stored.
    // Pages held in memory are looked at where they are, not copied.
    SharedBytes page;
    // The script is considered only for HTML that is not streamed. A page not held in memory is
    // read whole from its raw source, so that it can be scanned for command links.
    bool inject = false;
    if (viewerNotice_ && !content.stream && StartsWithIgnoreAsciiCase(content.contentType, "text/html")) {
        page = content.bytes;
        if (!page) {
            auto read = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(content.rawSize));
            content.rawSource->ReadAt(content.rawOffset, read->data(), read->size());
            page = std::move(read);
        }
        inject = LinksToCommand(*page);
    }

    SiteAnswer answer;
    // Example: tag `"abc"` becomes `"abc-v"` with the script added, since "-v" goes before the
    // last character. A changed page thus never shares a validator with the stored page.
    auto tag = edition.Tag(*file->entry);
    if (inject) tag.insert(tag.size() - 1, "-v");
    answer.headers.emplace_back("ETag", tag);
    answer.headers.emplace_back("Last-Modified", edition.lastModified);
    answer.headers.emplace_back("Cache-Control", kFileCaching);
    // If-None-Match, when sent, decides alone; only without it is If-Modified-Since compared with
    // the edition's time.
    bool notModified = false;
    if (!request.ifNoneMatch.empty()) {
        notModified = TagListMatches(request.ifNoneMatch, tag);
    } else if (std::time_t since = 0; ParseHttpDate(request.ifModifiedSince, since)) {
        notModified = edition.modified <= since;
    }
    if (notModified) {
        // A 304 keeps the ETag, Last-Modified and Cache-Control headers but sends no body and no
        // Content-Type.
        answer.status = 304;
        answer.sendBody = false;
        return answer;
    }
    // An unknown type goes out as octet-stream, and nosniff stops the browser from guessing a
    // different one.
    answer.headers.emplace_back("Content-Type",
                                content.contentType.empty() ? "application/octet-stream" : content.contentType);
    answer.headers.emplace_back("Accept-Ranges", "bytes");
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // The body source is chosen in order: the copy with the script, the bytes in memory, the
    // stream, then the raw file starting at its offset.
    if (inject) {
        answer.bytes = std::make_shared<const std::vector<std::uint8_t>>(WithScript(*page, NoticeScript(prefix_)));
    } else if (content.bytes) {
        answer.bytes = content.bytes;
    } else if (content.stream) {
        answer.stream = content.stream;
    } else {
        answer.file = content.rawSource;
        answer.first = content.rawOffset;
    }
    // The size of whichever source was chosen; with the script added, it is the larger copy's
    // size.
    const std::uint64_t size = answer.bytes ? answer.bytes->size() : answer.stream ? answer.stream->size() : content.rawSize;
    answer.length = size;
    // A range of another version of the file would mix two files.
    const bool rangeApplies = request.ifRange.empty() || request.ifRange == tag || request.ifRange == edition.lastModified;
    if (request.range.empty() || !rangeApplies) return answer;
    // An unsatisfiable range is a 416 carrying Content-Range; ranges of any other kind than
    // Partial return the whole file.
    const auto range = ParseByteRange(request.range, size);
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        auto refused = StatusAnswer(416, "");
        refused.headers.emplace_back("Content-Range", range.ContentRange(size));
        return refused;
    }
    if (range.kind == ByteRange::Kind::Partial) {
        answer.status = 206;
        // Added to `first`, which for the raw file already holds rawOffset, so the range is
        // counted from the start of the stored bytes.
        answer.first += range.first;
        answer.length = range.length;
        answer.headers.emplace_back("Content-Range", range.ContentRange(size));
    }
    return answer;
}

}  // namespace quillora
