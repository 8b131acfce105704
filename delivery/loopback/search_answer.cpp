/*
 * Answers the requests under a site's tools segment: a shell page with a bar above the site in a
 * frame, and a search whose hits come as an HTML page or as JSON. ParseSearchQuery turns the query
 * string into a SearchQuery or a problem text, and SiteSearch::Answer routes by path and method.
 * State::Search first looks in a small most-recently-used cache, else waits for a free slot until
 * a deadline and runs RunSearch with a stop flag that StopTimer sets at that deadline. Only
 * complete outcomes are cached; the hits are then sliced by start and count, and archive paths are
 * mapped to served URLs through the SiteLayout.
 */
#include "delivery/loopback/search_answer.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "delivery/http_answer.h"
#include "model/url_utils.h"
#include "search/html_text.h"

namespace quillora {

namespace {

using Clock = std::chrono::steady_clock;

// Searches answered again from memory (a visitor paging through the hits
// asks for the same search once a page): the latest ones, within a bound.
constexpr std::size_t kCachedSearches = 64;
// Trimming starts when either bound is passed: more than 64 searches or more than 8 MiB (8388608
// bytes). Keep refuses outright a single search estimated above a quarter of this.
constexpr std::size_t kCachedBytes = 8u << 20;

constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr const char* kJsonType = "application/json";

SiteAnswer TextAnswer(int status, std::string text, const char* type) {
    // The text is copied into shared bytes and `length` covers all of it; every answer built here
    // also gets no-cache and nosniff.
    SiteAnswer answer;
    answer.status = status;
    answer.headers.emplace_back("Content-Type", type);
    // Hits follow the presentation and the options it was compiled with;
    // asked anew, as the listing is.
    answer.headers.emplace_back("Cache-Control", "no-cache");
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
    answer.length = text.size();
    answer.bytes = std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
    return answer;
}

SiteAnswer StatusAnswer(int status, std::string_view detail) {
    // Goes through TextAnswer, so status pages carry the same three headers as the hit pages.
    return TextAnswer(status, StatusPage(status, detail), kStatusPageType);
}

int HexValue(char c) {
    // -1 for any non-hex byte lets callers test both digits of an escape at once.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A form value: "+" a space, "%XX" a byte; false for a malformed escape.
bool DecodeFormValue(std::string_view raw, std::string& out) {
    // An escape needs two more bytes: "a+b%41" gives "a bA", while a trailing "%4" fails. Decoded
    // bytes may be anything, NUL or non-UTF-8 included; ParseSearchQuery checks the term
    // afterwards.
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '+') {
            out += ' ';
        } else if (raw[i] == '%') {
            if (i + 2 >= raw.size()) return false;
            const int high = HexValue(raw[i + 1]), low = HexValue(raw[i + 2]);
            if (high < 0 || low < 0) return false;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return true;
}

// Length of the UTF-8 sequence at `at`, or 0 when it is none (overlong
// forms, surrogates and values past U+10FFFF included).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    // `at` must be below text.size(). For example, "\xc0\x80" decodes to 0, below its minimum
    // 0x80, and "\xed\xa0\x80" decodes to 0xd800, a surrogate; both give 0. So do bytes 0x80–0xbf
    // and 0xf8 and up as lead bytes.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b = byte(at);
    if (b < 0x80) return 1;
    std::size_t n = 0;
    unsigned min = 0, value = 0;
    if ((b & 0xe0) == 0xc0) n = 2, min = 0x80, value = b & 0x1f;
    else if ((b & 0xf0) == 0xe0) n = 3, min = 0x800, value = b & 0x0f;
    else if ((b & 0xf8) == 0xf0) n = 4, min = 0x10000, value = b & 0x07;
    else return 0;
    if (at + n > text.size()) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
        value = value << 6 | (byte(at + i) & 0x3f);
    }
    if (value < min || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
    return n;
}

bool IsUtf8(std::string_view text) {
    // Empty text counts as UTF-8.
    for (std::size_t i = 0; i < text.size();) {
        const auto n = Utf8Length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Titles come from the pages: bytes that are not UTF-8 (a page in another
// charset that named none) become U+FFFD, so that the answer stays UTF-8.
std::string AsUtf8(std::string_view text) {
    // Each bad byte is replaced and skipped on its own, so a sequence cut short after two of three
    // bytes gives two U+FFFD. The output may be longer than the reserved size.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto n = Utf8Length(text, i);
        if (n == 0) {
            out += "\xef\xbf\xbd";
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

// A title as the page gives it: the placeholders that "&lt;" and "&gt;"
// decode to for searching are angle brackets again.
std::string ShownTitle(std::string_view title) {
    // Made UTF-8 first, then the single-byte placeholders become angle brackets.
    std::string text = AsUtf8(title);
    for (char& c : text) {
        if (c == kLessThanPlaceholder) c = '<';
        else if (c == kGreaterThanPlaceholder) c = '>';
    }
    return text;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : AsUtf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else if (c == '<') {
            out += "\\u003c";  // never "</script>" when the answer is pasted into a page
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A value for a query string: every byte but letters, digits and "-._~" escaped.
std::string QueryEscape(std::string_view text) { return PercentEncode(text, "-._~"); }

// The path part of an archive URL for a path: percent-encoded, with its "/".
std::string EncodedPath(const std::string& path) { return PathToUrl(path).substr(kSchemePrefix.size()); }

bool ParseCount(std::string_view text, std::size_t& value) {
    // At most 9 digits keeps the value at or below 999999999, with no overflow; leading zeros are
    // accepted ("007" is 7), and empty text fails.
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

const char* ModeName(SearchMode mode) {
    // These are the names ParseSearchQuery accepts, so links and the mode select built from them
    // parse back to the same mode.
    switch (mode) {
        case SearchMode::TitlesOnly: return "titles";
        case SearchMode::KeywordsOnly: return "keywords";
        case SearchMode::AllText: break;
    }
    return "all";
}

// Sets the stop flags of running searches once their time is up.
class StopTimer {
public:
    // Flags still waiting are never set once closing. The thread is joined only if an Add ever
    // started it.
    ~StopTimer() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void Add(std::atomic<bool>* flag, Clock::time_point when) {
        {
            // The thread starts under the lock on the first Add, so only one is ever started. The
            // notify lets Run recompute its earliest deadline.
            std::lock_guard lock(mutex_);
            due_.emplace(when, flag);
            if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        }
        changed_.notify_all();
    }
    // Once this returns the flag is not touched again.
    void Remove(std::atomic<bool>* flag) {
        // Run sets a flag only while holding this mutex. A flag that already fired was erased
        // there, so nothing is found for it here.
        std::lock_guard lock(mutex_);
        for (auto it = due_.begin(); it != due_.end(); ++it) {
            if (it->second == flag) {
                due_.erase(it);
                return;
            }
        }
    }

private:
    void Run() {
        // Each pass re-reads the earliest entry. Adds, Removes, closing and spurious wakeups all
        // end a wait and restart the checks, and due entries fire one per pass.
        std::unique_lock lock(mutex_);
        while (!closing_) {
            if (due_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const auto first = due_.begin();
            if (Clock::now() >= first->first) {
                first->second->store(true);
                due_.erase(first);
            } else {
                // A copy: the entry may be removed while this waits.
                const auto when = first->first;
                changed_.wait_until(lock, when);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<Clock::time_point, std::atomic<bool>*> due_;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace

// Splits on "&"; because `at` may equal the size, an empty query or a trailing "&" gives one empty
// item, which matches no name. Names are compared undecoded, unknown names are ignored, and the
// loop ends at the first problem. Example: "q=a+b&mode=titles&start=20" gives the term "a b",
// TitlesOnly and start 20, with count left at its default.
SearchQuery ParseSearchQuery(std::string_view query) {
    SearchQuery parsed;
    bool sawTerm = false, sawMode = false, sawFormat = false, sawStart = false, sawCount = false;
    std::size_t at = 0;
    while (at <= query.size() && parsed.problem.empty()) {
        auto end = query.find('&', at);
        if (end == std::string_view::npos) end = query.size();
        const auto item = query.substr(at, end - at);
        // When the last item ends at the query's end, `at` becomes size + 1 and the loop stops.
        at = end + 1;
        const auto equals = item.find('=');
        const auto name = item.substr(0, equals);
        std::string value;
        // A name without "=" gets an empty value, so a bare "q" ends as an empty term.
        if (!DecodeFormValue(equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1), value)) {
            parsed.problem = "查询中有无法读取的转义 / The query holds a malformed %-escape";
            break;
        }
        // The first of a repeated name counts, as in most servers.
        if (name == "q" && !sawTerm) {
            sawTerm = true;
            parsed.term = std::move(value);
        } else if (name == "mode" && !sawMode) {
            sawMode = true;
            // An empty value keeps the default, as it does for format, start and count.
            if (value == "all" || value.empty()) parsed.mode = SearchMode::AllText;
            else if (value == "titles") parsed.mode = SearchMode::TitlesOnly;
            else if (value == "keywords") parsed.mode = SearchMode::KeywordsOnly;
            else parsed.problem = "mode 只能是 all、titles 或 keywords / mode is one of all, titles and keywords";
        } else if (name == "format" && !sawFormat) {
            sawFormat = true;
            if (value == "json") parsed.json = true;
            else if (value != "html" && !value.empty())
                parsed.problem = "format 只能是 html 或 json / format is html or json";
        } else if (name == "start" && !sawStart) {
            sawStart = true;
            if (!value.empty() && !ParseCount(value, parsed.start))
                parsed.problem = "start 应为非负整数 / start is a number of hits, from 0";
        } else if (name == "count" && !sawCount) {
            sawCount = true;
            // Parsed first, then bounded: "0" fails the lower bound, and anything over 9 digits
            // fails ParseCount.
            if (!value.empty() && (!ParseCount(value, parsed.count) || parsed.count < 1 || parsed.count > kMaxHitsPerPage))
                parsed.problem = "count 应在 1 到 " + std::to_string(kMaxHitsPerPage) + " 之间 / count is from 1 to " +
                                 std::to_string(kMaxHitsPerPage);
        }
    }
    if (!parsed.problem.empty()) return parsed;
    // The term is checked in this order: empty, longer than kMaxSearchTerm bytes, not UTF-8,
    // holding a control byte. Only bytes below 0x20 and 0x7f count as control, so UTF-8
    // continuation bytes never trip it.
    if (parsed.term.empty()) {
        parsed.problem = "请输入要搜索的内容 / The search term is empty";
    } else if (parsed.term.size() > kMaxSearchTerm) {
        parsed.problem = "搜索内容太长（最多 " + std::to_string(kMaxSearchTerm) + " 字节）/ The search term is longer than " +
                         std::to_string(kMaxSearchTerm) + " bytes";
    } else if (!IsUtf8(parsed.term)) {
        parsed.problem = "搜索内容不是 UTF-8 文本 / The search term is not UTF-8 text";
    } else {
        for (const char c : parsed.term) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7f) {
                parsed.problem = "搜索内容含有控制字符 / The search term holds a control character";
                break;
            }
        }
    }
    return parsed;
}

std::string SearchFormHtml(std::string_view action) {
    // A GET form with field "q" submits straight into ParseSearchQuery.
    return "<form action=\"" + EscapeHtml(action) + "\" method=\"get\" role=\"search\">"
           "<input type=\"search\" name=\"q\" maxlength=\"" + std::to_string(kMaxSearchTerm) +
           "\" required aria-label=\"搜索 / Search\"> <button>搜索 / Search</button></form>";
}

// Shared by all request threads. Slots are guarded by slotMutex and the cache by cacheMutex; the
// other fields are set by the constructor and only read afterwards.
struct SiteSearch::State {
    std::string presentationPath;
    Directory directory;
    bool madeOnWindows = false;
    bool optimizeSearching = false;
    bool sortSearch = false;
    std::shared_ptr<const StoredSearchIndex> storedIndex;
    std::shared_ptr<SearchIndex> index;
    const SiteLayout* layout = nullptr;
    std::string sitePath;
    std::string title;
    std::string homeHref;  // the home page, relative to "NAME/-/"
    std::chrono::milliseconds timeLimit{};
    int pageTotal = 0;  // the HTML pages a search tests

    // Each slot keeps its own request (the directory copied once), so that
    // a search copies nothing.
    struct Slot {
        std::unique_ptr<SearchRequest> request;
        // Atomic because StopTimer's thread sets it while RunSearch reads it. `taken` is touched
        // only under slotMutex.
        std::atomic<bool> stop{false};
        bool taken = false;
    };
    std::array<Slot, kSearchSlots> slots;
    std::mutex slotMutex;
    std::condition_variable slotFreed;
    StopTimer timer;

    struct Cached {
        SearchMode mode;
        std::string term;
        std::shared_ptr<const std::vector<SearchHit>> hits;
        // The estimate from Keep, subtracted again on eviction.
        std::size_t bytes = 0;
    };
    std::mutex cacheMutex;
    std::list<Cached> cache;  // the latest first
    std::size_t cacheBytes = 0;

    struct Found {
        std::shared_ptr<const std::vector<SearchHit>> hits;
        bool complete = true;
        // Set only when no slot came free before the deadline; `hits` is then null.
        bool busy = false;
        bool failed = false;  // a page could not be read
    };

    std::shared_ptr<const std::vector<SearchHit>> FromCache(SearchMode mode, const std::string& term) {
        std::lock_guard lock(cacheMutex);
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->mode == mode && it->term == term) {
                // Splicing to the front keeps the iterator valid and makes a hit the last to be
                // evicted. The shared_ptr keeps the hits alive if they are evicted while a caller
                // reads them.
                cache.splice(cache.begin(), cache, it);
                return it->hits;
            }
        }
        return nullptr;
    }

    void Keep(SearchMode mode, const std::string& term, std::shared_ptr<const std::vector<SearchHit>> hits) {
        // Counts the term, the entry, and each hit's struct and strings. A search over a quarter
        // of the byte bound is not cached at all, so a new entry is never the one evicted: with
        // all others gone, its own bytes are within the bound.
        std::size_t bytes = term.size() + sizeof(Cached);
        for (const auto& hit : *hits) bytes += sizeof hit + hit.title.size() + hit.location.location.size();
        if (bytes > kCachedBytes / 4) return;
        std::lock_guard lock(cacheMutex);
        cache.push_front(Cached{mode, term, std::move(hits), bytes});
        cacheBytes += bytes;
        while (cache.size() > kCachedSearches || cacheBytes > kCachedBytes) {
            cacheBytes -= cache.back().bytes;
            cache.pop_back();
        }
    }

    Found Search(SearchMode mode, const std::string& term) {
        if (auto hits = FromCache(mode, term)) return {std::move(hits), true, false};
        // One deadline covers both the wait for a slot and the search itself.
        const auto deadline = Clock::now() + timeLimit;
        Slot* slot = nullptr;
        {
            std::unique_lock lock(slotMutex);
            const auto free = [&] {
                for (auto& s : slots)
                    if (!s.taken) return &s;
                return static_cast<Slot*>(nullptr);
            };
            // False means the deadline passed with every slot taken.
            if (!slotFreed.wait_until(lock, deadline, [&] { return free() != nullptr; })) return {nullptr, false, true};
            slot = free();
            slot->taken = true;
        }
        SearchOutcome outcome;
        try {
            // Built the first time a slot is used, copying the directory once. Later searches on
            // the slot change only the term and mode.
            if (!slot->request) {
                slot->request = std::make_unique<SearchRequest>();
                auto& request = *slot->request;
                request.entries = directory;
                request.presentationPath = presentationPath;
                request.madeOnWindows = madeOnWindows;
                request.optimizeSearching = optimizeSearching;
                request.sortSearch = sortSearch;
                request.storedIndex = storedIndex;
                request.index = index;
            }
            slot->request->term = term;
            slot->request->mode = mode;
            // If waiting used up the time, the flag is true before the search starts, so it stops
            // at once without waiting for the timer thread.
            slot->stop.store(Clock::now() >= deadline);
            timer.Add(&slot->stop, deadline);
            outcome = RunSearch(*slot->request, nullptr, slot->stop);
            // Removed before Release: otherwise the timer could still set this flag during the
            // next search that takes the slot.
            timer.Remove(&slot->stop);
        } catch (...) {
            timer.Remove(&slot->stop);
            Release(slot);
            throw;
        }
        Release(slot);
        auto hits = std::make_shared<const std::vector<SearchHit>>(std::move(outcome.hits));
        // A stop that came while the list was gathered leaves fewer pages in
        // the outcome's count than there are: only the whole count is done.
        const bool complete = outcome.error.empty() && outcome.processedCount == pageTotal;
        // Only whole outcomes are cached, so a list cut short by time or an error is never served
        // later as if it were final.
        if (complete) Keep(mode, term, hits);
        // The last field marks a read error, which also keeps `complete` false.
        return {std::move(hits), complete, false, !outcome.error.empty()};
    }

    void Release(Slot* slot) {
        {
            std::lock_guard lock(slotMutex);
            slot->taken = false;
        }
        // One slot came free, so one waiter is woken.
        slotFreed.notify_one();
    }

    std::string ServedPath(const std::string& archivePath) const {
        // Empty when the layout has no path for it. Html then shows the title without a link, and
        // Json gives an empty url.
        const auto relative = layout->RelativePath(archivePath);
        if (!relative) return {};
        return sitePath + EncodedPath("/" + *relative);
    }

    std::string Json(const std::vector<SearchHit>& hits, std::size_t first, std::size_t last) const {
        // Renders the hits from `first` up to but not including `last`, as objects like {"title":
        // "...", "url": "/site/a.html"}.
        std::string text = "[";
        for (std::size_t i = first; i < last; ++i) {
            if (i > first) text += ",\n ";
            text += "{\"title\": " + JsonString(ShownTitle(hits[i].title)) + ", \"url\": " +
                    JsonString(ServedPath(hits[i].location.location)) + "}";
        }
        return text + "]\n";
    }

    std::string ModeOptions(SearchMode chosen) const {
        static const struct {
            SearchMode mode;
            const char* label;
        } kModes[] = {{SearchMode::AllText, "全文 / All text"},
                      {SearchMode::TitlesOnly, "仅标题 / Titles only"},
                      {SearchMode::KeywordsOnly, "仅关键词 / Keywords only"}};
        // The chosen mode is marked selected, so a results page keeps the mode it was asked with.
        std::string text = "<select name=\"mode\" aria-label=\"搜索范围 / Search in\">";
        for (const auto& m : kModes) {
            text += std::string("<option value=\"") + ModeName(m.mode) + "\"" + (m.mode == chosen ? " selected" : "") +
                    ">" + m.label + "</option>";
        }
        return text + "</select>";
    }

    std::string PageLink(const SearchQuery& query, std::size_t start, const char* label) const {
        // Mode and count appear only when not the defaults, to keep links short, while start is
        // always present. The href is HTML-escaped for its "&" separators.
        std::string href = "search?q=" + QueryEscape(query.term);
        if (query.mode != SearchMode::AllText) href += std::string("&mode=") + ModeName(query.mode);
        if (query.count != kHitsPerPage) href += "&count=" + std::to_string(query.count);
        href += "&start=" + std::to_string(start);
        return "<a href=\"" + EscapeHtml(href) + "\">" + label + "</a>";
    }

    std::string Html(const SearchQuery& query, const Found& found, std::size_t first, std::size_t last) const {
        const auto& hits = *found.hits;
        // Escaped once and reused in the title, the form and the counts. Example: 25 hits, start
        // 10, count 10 give first 10 and last 20, so "Results 11–20 of 25", a list starting at 11,
        // Previous to start 0 and Next to start 20.
        const auto term = EscapeHtml(query.term);
        std::string text =
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
            "content=\"width=device-width\"><title>" + term + " - 搜索 / Search - " + EscapeHtml(title) +
            "</title>\n<style>body{font-family:sans-serif;margin:1em 2em}li{margin:.5em 0}"
            ".url{color:#060;font-size:smaller}.note{background:#ffd;padding:.3em}</style></head>\n<body>\n"
            "<form action=\"search\" method=\"get\" role=\"search\"><input type=\"search\" name=\"q\" value=\"" + term +
            "\" maxlength=\"" + std::to_string(kMaxSearchTerm) + "\" required aria-label=\"搜索 / Search\"> " +
            ModeOptions(query.mode) + " <button>搜索 / Search</button> <a href=\"" + EscapeHtml(homeHref) +
            "\">首页 / Home</a></form>\n";
        // "+" marks a count that may be short, such as "37+".
        const auto total = std::to_string(hits.size()) + (found.complete ? "" : "+");
        if (hits.empty()) {
            text += "<p class=\"count\">没有找到“" + term + "” / No pages hold “" + term + "”</p>\n";
        } else if (first >= last) {
            text += "<p class=\"count\">共 " + total + " 个结果，此页之后没有更多 / " + total +
                    " results, none from this position on</p>\n";
        } else {
            const auto range = std::to_string(first + 1) + "–" + std::to_string(last);
            text += "<p class=\"count\">“" + term + "”：第 " + range + " 个，共 " + total + " 个结果 / Results " + range +
                    " of " + total + " for “" + term + "”</p>\n";
        }
        // A read error is shown in place of the timeout note; both leave the search incomplete.
        if (found.failed) {
            text += "<p class=\"note\">有一页无法读取，搜索在此停止，结果可能不完整 / A page could not be read and the "
                    "search ended there: more pages may hold the term</p>\n";
        } else if (!found.complete) {
            // Rounded up to whole seconds: 1500 ms shows as 2.
            const auto seconds = std::to_string((timeLimit.count() + 999) / 1000);
            text += "<p class=\"note\">搜索在 " + seconds + " 秒后停止，结果可能不完整 / The search stopped after " +
                    seconds + " s: more pages may hold the term</p>\n";
        }
        if (first < last) {
            text += "<ol start=\"" + std::to_string(first + 1) + "\">\n";
            for (std::size_t i = first; i < last; ++i) {
                const auto served = ServedPath(hits[i].location.location);
                // Strips sitePath and its following "/"; std::min keeps an empty or short path
                // from throwing.
                const auto relative = served.substr(std::min(served.size(), sitePath.size() + 1));
                const auto shownTitle = EscapeHtml(ShownTitle(hits[i].title));
                if (served.empty()) {
                    text += "<li>" + shownTitle + "</li>\n";
                    continue;
                }
                // Relative to "NAME/-/search", so that a web server in front may
                // pass the site on below a folder of its own.
                text += "<li><a href=\"" + EscapeHtml("../" + relative) + "\">" + shownTitle +
                        "</a><div class=\"url\">" + EscapeHtml(AsUtf8(PathFromUrl(relative))) + "</div></li>\n";
            }
            text += "</ol>\n";
        }
        std::string pages;
        if (first > 0 && !hits.empty())
            pages += PageLink(query, first > query.count ? first - query.count : 0, "← 上一页 / Previous");
        // Next appears only while hits remain past this page.
        if (last < hits.size()) {
            if (!pages.empty()) pages += " ";
            pages += PageLink(query, last, "下一页 / Next →");
        }
        if (!pages.empty()) text += "<p class=\"pages\">" + pages + "</p>\n";
        return text + "</body></html>\n";
    }

    // The bar above the site: its own links and search, the pages below it
    // in a frame, exactly as stored. The window's title follows the page's.
    std::string Shell() const {
        // Links and the form target the frame named "page". The script copies the framed page's
        // title; when the browser refuses access to the frame's document, it falls back to the
        // site title.
        const auto name = EscapeHtml(title);
        return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
               "content=\"width=device-width\"><title>" + name + "</title>\n"
               "<style>html,body{height:100%;margin:0}body{display:flex;flex-direction:column;font-family:sans-serif}"
               "nav{display:flex;gap:1em;align-items:center;padding:.3em .8em;background:#eee;border-bottom:1px solid #ccc}"
               "nav strong{flex:1;overflow:hidden;white-space:nowrap;text-overflow:ellipsis}nav form{margin:0}"
               "iframe{flex:1;border:0;width:100%}</style></head>\n<body>\n<nav><a href=\"" +
               EscapeHtml(homeHref) + "\" target=\"page\">首页 / Home</a><strong>" + name +
               "</strong><form action=\"search\" method=\"get\" target=\"page\" role=\"search\">"
               "<input type=\"search\" name=\"q\" maxlength=\"" + std::to_string(kMaxSearchTerm) +
               "\" required aria-label=\"搜索 / Search\"> " + ModeOptions(SearchMode::AllText) +
               " <button>搜索 / Search</button></form></nav>\n<iframe name=\"page\" title=\"" + name + "\" src=\"" +
               EscapeHtml(homeHref) + "\"></iframe>\n"
               "<script>(function(){var f=document.querySelector('iframe'),t=document.title;"
               "f.addEventListener('load',function(){try{document.title=f.contentDocument.title||t;}"
               "catch(e){document.title=t;}});})();</script>\n</body></html>\n";
    }

    // Text of a percent-encoded path, for showing.
    static std::string PathFromUrl(const std::string& encoded) {
        // Unlike DecodeFormValue, a malformed or cut-short escape is kept as text and "+" stays
        // "+". The result may not be UTF-8, which is why the caller passes it through AsUtf8.
        std::string out;
        for (std::size_t i = 0; i < encoded.size(); ++i) {
            int high, low;
            if (encoded[i] == '%' && i + 2 < encoded.size() &&
                (high = HexValue(encoded[i + 1])) >= 0 && (low = HexValue(encoded[i + 2])) >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
            } else {
                out += encoded[i];
            }
        }
        return out;
    }
};

SiteSearch::SiteSearch(const Presentation& presentation, const SiteLayout& layout, std::string sitePath,
                       std::string title, std::size_t indexBudget, std::chrono::milliseconds timeLimit)
    : state_(std::make_unique<State>()) {
    // pageTotal counts the directory's HTML pages; Search compares it with the outcome's processed
    // count to tell a whole search.
    auto& s = *state_;
    s.presentationPath = presentation.executablePath;
    s.directory = presentation.directory;
    for (const auto& entry : s.directory)
        if (IsHtmlPage(entry.first)) ++s.pageTotal;
    s.madeOnWindows = presentation.madeOnWindows;
    s.optimizeSearching = presentation.values.options.OptimizeSearching;
    s.sortSearch = presentation.values.options.SortSearch;
    // A damaged index is left out: every page is read, as the window does.
    s.storedIndex = OpenStoredIndex(presentation.executablePath, presentation.values);
    // One index of this byte budget is shared by every slot's request.
    s.index = std::make_shared<SearchIndex>(indexBudget);
    // Only a pointer is kept, so the layout must outlive this object.
    s.layout = &layout;
    s.sitePath = std::move(sitePath);
    // Stored as the page wrote it, entities and all.
    s.title = ShownTitle(DecodeEntities(title));
    s.homeHref = ".." + EncodedPath("/" + layout.homePage());
    s.timeLimit = timeLimit;
}

SiteSearch::~SiteSearch() = default;

std::string SiteSearch::ServedPath(const std::string& archivePath) const { return state_->ServedPath(archivePath); }

std::optional<SiteAnswer> SiteSearch::Answer(const std::vector<std::string>& segments, std::string_view method,
                                             std::string_view query) const {
    // Nothing for any path not exactly two or three segments with the tools segment second, or a
    // third segment other than "" and "search".
    if (segments.size() < 2 || segments[1] != kSiteToolsSegment || segments.size() > 3) return std::nullopt;
    const bool shell = segments.size() == 3 && segments[2].empty();
    const bool search = segments.size() == 3 && segments[2] == "search";
    if (segments.size() == 3 && !shell && !search) return std::nullopt;
    if (method != "GET" && method != "HEAD") {
        auto refused = StatusAnswer(405, method);
        refused.headers.emplace_back("Allow", "GET, HEAD");
        return refused;
    }
    if (segments.size() == 2) {
        // Redirecting to "-/" adds the trailing slash, so the shell's relative links resolve below
        // the tools segment.
        auto moved = StatusAnswer(302, "-/");
        moved.headers.emplace_back("Location", "-/");
        return moved;
    }
    if (shell) return TextAnswer(200, state_->Shell(), kHtmlType);

    const auto parsed = ParseSearchQuery(query);
    if (!parsed.problem.empty()) return StatusAnswer(400, parsed.problem);
    const auto found = state_->Search(parsed.mode, parsed.term);
    // All slots stayed busy past the time limit; Retry-After asks the client to wait a second.
    if (found.busy) {
        auto busy = StatusAnswer(503, "同时进行的搜索太多，请稍后再试 / Too many searches at once: try again in a moment");
        busy.headers.emplace_back("Retry-After", "1");
        return busy;
    }
    const auto& hits = *found.hits;
    // Clamped to the hits: 5 hits with start 8 give first 5 and last 5, an empty page.
    const std::size_t first = std::min(parsed.start, hits.size());
    const std::size_t last = std::min(hits.size(), first + parsed.count);
    auto answer = parsed.json ? TextAnswer(200, state_->Json(hits, first, last), kJsonType)
                              : TextAnswer(200, state_->Html(parsed, found, first, last), kHtmlType);
    // How many there are, and whether the search ran to its end, for
    // clients of the JSON form.
    answer.headers.emplace_back("X-Search-Hits", std::to_string(hits.size()));
    // "error" for a page that could not be read, else "time" for a stop at the deadline.
    if (!found.complete) answer.headers.emplace_back("X-Search-Stopped", found.failed ? "error" : "time");
    return answer;
}

// The same decoding the constructor applies to the site title.
std::string ReadableTitle(std::string_view storedTitle) { return ShownTitle(DecodeEntities(storedTitle)); }

}  // namespace quillora
