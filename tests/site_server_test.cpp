// The web server of `--serve` and of the viewer's browser stand-in: what it
// answers, decided without sockets (SiteCatalog) over a compiled site, and
// the real server asked over HTTP.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include "delivery/loopback/site_answer.h"
#include "delivery/loopback/site_server.h"
#include "support/compiled_site.h"
#include "support/http_fetch.h"
#include "support/test_support.h"
#include "support/windows_fixture.h"

using namespace quillora;
using quillora::test::CompiledSite;
using quillora::test::httpFetch;

namespace {

// Copies raw bytes into a std::string, so stored contents such as the random clip can be compared
// with answer bodies byte for byte.
std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A path as a browser sends it: every byte but letters, digits and a few
// marks percent-encoded.
std::string Encoded(const std::string& path) {
    // Each byte outside the kept set becomes '%' and two upper-case hex digits. A space, 0x20,
    // gives u >> 4 = 2 and u & 15 = 0, so "%20". A UTF-8 character is encoded one byte at a time,
    // as in the home path of the Windows presentation below.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        // The cast to unsigned char keeps bytes above 127 from turning negative, so the shift and
        // mask pick digits 0 to 15; 0xE4 gives "%E4".
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || std::strchr("/.-_", c)) {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

// The home page has three parts that the tests use. Its title is what the list page shows. Its
// link to the sub page has the space escaped. Its #QLPRINT link is what makes the notice catalog
// add its script. kBare has no head, so the script goes in front of it. kSubPage has no such link
// and goes out as stored.
const std::string kHome = "<html><head><title>Handbook</title></head><body><a href=\"sub/a%20b.htm\">b</a>"
                          "<a href=\"#QLPRINT\">print</a></body></html>";
const std::string kSubPage = "<html><body>sub page</body></html>";
const std::string kBare = "<p>no head at all <a href=\"x.htm#QLBACK\">back</a></p>";

// The tests rely on each call giving the same 20000 bytes for seed 7, since bodies served from the
// site compiled once are compared with a fresh call.
std::string Clip() { return Text(quillora::test::randomBytes(20000, 7)); }  // stored raw

// The site once compiled, and copies of it under other names.
struct Sites {
    // The copy in other/ has the same file name as the compiled output, which makes the catalog
    // name it "site-2". The named copy shows how spaces and brackets become a name.
    CompiledSite site{{{"index.htm", kHome}, {"sub/a b.htm", kSubPage}, {"bare.htm", kBare}, {"media/clip.bin", Clip()}}};
    std::string copy = site.dir.file("other/site.qv");   // the same name from another folder
    std::string named = site.dir.file("Office Manual (v2).qv");
    Sites() {
        std::filesystem::create_directories(site.dir.file("other"));
        std::filesystem::copy_file(site.output, copy);
        std::filesystem::copy_file(site.output, named);
        // A known time, so that If-Modified-Since has something to compare with.
        const utimbuf times{1600000000, 1600000000};
        // All three files get the same modification time. That is why every 200 answer below
        // expects the one Last-Modified date.
        for (const auto& path : all()) ::utime(path.c_str(), &times);
    }
    std::vector<std::string> all() const { return {site.output, copy, named}; }
};

// Builds a SiteRequest without sockets and returns the catalog's answer. The map is taken by value
// and read with operator[], which inserts "" for each header not given, so an absent header
// reaches the catalog as an empty string.
SiteAnswer Ask(const SiteCatalog& catalog, const std::string& target, const std::string& method = "GET",
               std::map<std::string, std::string> headers = {}) {
    SiteRequest request;
    request.method = method;
    request.target = target;
    request.range = headers["Range"];
    request.ifNoneMatch = headers["If-None-Match"];
    request.ifModifiedSince = headers["If-Modified-Since"];
    request.ifRange = headers["If-Range"];
    return catalog.Answer(request);
}

}  // namespace

// Names come from the file name. The last extension goes: "a b  c.tar.qv" gives "a-b-c.tar",
// keeping the inner dot. Runs of spaces and brackets become one hyphen, and hyphens and dots at
// either end go. A repeated name gets "-2", and the Chinese file name gives the fallback
// "presentation".
TEST(SiteCatalog, NamesPresentationsAfterTheirFilesAndListsThem) {
    Sites s;
    // The arguments are the presentation files, the path prefix ("" for none) and whether the
    // viewer notice is on, as the plain and notice catalogs further down show.
    const SiteCatalog catalog(s.all(), "", false);
    ASSERT_EQ(catalog.size(), 3u);
    EXPECT_EQ(catalog.name(0), "site");
    EXPECT_EQ(catalog.name(1), "site-2");
    EXPECT_EQ(catalog.name(2), "Office-Manual-v2");
    EXPECT_EQ(catalog.HomePath(0), "/site/index.htm");

    const auto list = Ask(catalog, "/");
    EXPECT_EQ(list.status, 200);
    // The list page must be asked for again each time, while stored files get "public,
    // max-age=3600".
    EXPECT_EQ(list.header("Cache-Control"), "no-cache");
    const auto body = list.bodyText();
    for (const auto* link : {"href=\"site/\"", "href=\"site-2/\"", "href=\"Office-Manual-v2/\"", "Handbook"})
        EXPECT_NE(body.find(link), std::string::npos) << link;

    const struct {
        const char* path;
        const char* expected;
    } names[] = {{"/x/manual.qv", "manual"}, {"用户手册.exe", "presentation"}, {".hidden.qv", "hidden"},
                 {"a b  c.tar.qv", "a-b-c.tar"}, {"--x--.qv", "x"}};
    for (const auto& n : names) EXPECT_EQ(SiteName(n.path), n.expected) << n.path;
}

TEST(SiteCatalog, ServesStoredFilesAndRedirectsToTheHomePage) {
    Sites s;
    const SiteCatalog catalog(s.all(), "", false);
    // The redirects are relative, so they work below whatever folder a proxy adds. "/site" plus
    // "site/index.htm" resolves to "/site/index.htm", and "/site/" plus "index.htm" resolves to
    // the same page. The query string is ignored, and so is letter case in stored names.
    const struct {
        const char* target;
        int status;
        std::string body;          // for 200
        const char* type;          // Content-Type, for 200
        const char* location;      // for 302
    } cases[] = {
        {"/site/index.htm", 200, kHome, "text/html", nullptr},
        {"/site/INDEX.HTM", 200, kHome, "text/html", nullptr},  // stored names ignore letter case
        {"/site/index.htm?q=1", 200, kHome, "text/html", nullptr},
        {"/site/sub/a%20b.htm", 200, kSubPage, "text/html", nullptr},
        {"/site-2/media/clip.bin", 200, Clip(), "application/octet-stream", nullptr},
        {"/site", 302, "", nullptr, "site/index.htm"},  // relative: a proxy may add a folder
        {"/site/", 302, "", nullptr, "index.htm"},
        {"/Office-Manual-v2", 302, "", nullptr, "Office-Manual-v2/index.htm"},
        {"/site/missing.htm", 404, "", nullptr, nullptr},
        {"/nobody/index.htm", 404, "", nullptr, nullptr},
        {"/.quillora/needs-viewer?c=QLPRINT", 404, "", nullptr, nullptr},  // only for the stand-in
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto a = Ask(catalog, c.target);
        EXPECT_EQ(a.status, c.status);
        if (c.status == 200) {
            // Uses == rather than EXPECT_EQ so that a failure prints only the size, not 20000
            // random bytes.
            EXPECT_TRUE(a.bodyText() == c.body) << a.bodyText().size() << " bytes";
            EXPECT_EQ(a.header("Content-Type"), c.type);
            EXPECT_EQ(a.header("Cache-Control"), "public, max-age=3600");
            EXPECT_EQ(a.header("Last-Modified"), "Sun, 13 Sep 2020 12:26:40 GMT");
            EXPECT_FALSE(a.header("ETag").empty());
        }
        if (c.location) {
            EXPECT_EQ(a.header("Location"), c.location);
        }
    }
    // Each file has its own tag; copies of one presentation share theirs.
    const auto tag = Ask(catalog, "/site/index.htm").header("ETag");
    // Two files of one presentation must get different tags, while the copy "site-2" must get the
    // same tag as "site".
    EXPECT_NE(tag, Ask(catalog, "/site/sub/a%20b.htm").header("ETag"));
    EXPECT_EQ(tag, Ask(catalog, "/site-2/index.htm").header("ETag"));
    EXPECT_TRUE(std::regex_match(tag, std::regex("\"[0-9a-f]{16}-[0-9a-f]+\""))) << tag;
}

TEST(SiteCatalog, RefusesPathsThatCouldLeaveThePresentation) {
    Sites s;
    const SiteCatalog catalog(s.all(), "", false);
    // Dot segments are refused with 400 rather than resolved, whether raw or percent-encoded in
    // either case. So are encoded slashes and backslashes, a raw backslash, a NUL, an empty
    // segment, a broken escape, a control byte, the asterisk and absolute forms, and an empty
    // target. Only the 5006-byte target gets 414 instead.
    const struct {
        std::string target;
        int status;
    } cases[] = {
        {"/site/../site/index.htm", 400},
        {"/site/sub/../index.htm", 400},
        {"/site/%2e%2e/%2e%2e/etc/passwd", 400},
        {"/site/%2E%2E/index.htm", 400},
        {"/site/.%2e/x", 400},
        {"/site/./index.htm", 400},
        {"/..", 400},
        {"/site/sub%2fa%20b.htm", 400},
        {"/site/sub%2Fa%20b.htm", 400},
        {"/site/sub%5ca%20b.htm", 400},
        {"/site/sub\\a%20b.htm", 400},
        {"/site/index.htm%00", 400},
        {"/site/index.htm%00.png", 400},
        {"/site//index.htm", 400},
        {"/site/%zz", 400},
        {"/site/index.htm%", 400},
        {"/site/index.htm%4", 400},
        {"/site/a\x01.htm", 400},
        {"*", 400},
        {"http://example.com/site/index.htm", 400},
        {"", 400},
        {"/site/" + std::string(5000, 'a'), 414},
        {"/site/%2e%2e%2f%2e%2e%2fetc%2fpasswd", 400},
        {"/site/....//index.htm", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.substr(0, 80));
        const auto a = Ask(catalog, c.target);
        EXPECT_EQ(a.status, c.status);
        // No case attaches a file to its answer, so none of these targets reaches a stored file.
        EXPECT_FALSE(a.file) << "served a file";
    }
}

// If-None-Match compares weakly, accepts a list with spaces around commas and accepts "*". When
// both are given it wins over If-Modified-Since, and a date that cannot be read is ignored.
TEST(SiteCatalog, AnswersMethodsConditionsAndRangesAsAWebServerDoes) {
    Sites s;
    const SiteCatalog catalog(s.all(), "", false);
    const auto clip = Clip();
    const std::string file = "/site/media/clip.bin";
    // The tag and date come from the catalog's own answers, so the conditional cases match
    // whatever it writes.
    const auto tag = Ask(catalog, file).header("ETag");
    const auto modified = Ask(catalog, file).header("Last-Modified");
    using H = std::map<std::string, std::string>;
    const struct {
        const char* what;
        std::string method;
        H headers;
        int status;
        std::size_t first, length;  // of the clip, for 200 and 206
        const char* contentRange;
    } cases[] = {
        {"whole", "GET", {}, 200, 0, 20000, nullptr},
        {"a range", "GET", {{"Range", "bytes=100-199"}}, 206, 100, 100, "bytes 100-199/20000"},
        {"the last bytes", "GET", {{"Range", "bytes=-10"}}, 206, 19990, 10, "bytes 19990-19999/20000"},
        {"an open range", "GET", {{"Range", "bytes=19000-"}}, 206, 19000, 1000, "bytes 19000-19999/20000"},
        {"an end past the file", "GET", {{"Range", "bytes=19999-99999999999"}}, 206, 19999, 1, "bytes 19999-19999/20000"},
        {"backwards: ignored", "GET", {{"Range", "bytes=5-2"}}, 200, 0, 20000, nullptr},
        {"past the end", "GET", {{"Range", "bytes=20000-"}}, 416, 0, 0, "bytes */20000"},
        {"an empty suffix", "GET", {{"Range", "bytes=-0"}}, 416, 0, 0, "bytes */20000"},
        {"hundreds of ranges", "GET", {{"Range", [] {
             // Builds "bytes=0-0,10-11,20-21,...,4990-4991", 500 ranges in all, which the catalog
             // answers with the whole file rather than 206.
             std::string r = "bytes=0-0";
             for (int i = 1; i < 500; ++i) r += "," + std::to_string(i * 10) + "-" + std::to_string(i * 10 + 1);
             return r;
         }()}}, 200, 0, 20000, nullptr},
        {"a number too large", "GET", {{"Range", "bytes=99999999999999999999999-"}}, 200, 0, 20000, nullptr},
        {"not bytes", "GET", {{"Range", "lines=1-2"}}, 200, 0, 20000, nullptr},
        {"If-Range of this version", "GET", {{"Range", "bytes=0-9"}, {"If-Range", tag}}, 206, 0, 10, "bytes 0-9/20000"},
        {"If-Range of another", "GET", {{"Range", "bytes=0-9"}, {"If-Range", "\"old\""}}, 200, 0, 20000, nullptr},
        {"its tag", "GET", {{"If-None-Match", tag}}, 304, 0, 0, nullptr},
        {"its tag, weak", "GET", {{"If-None-Match", "W/" + tag}}, 304, 0, 0, nullptr},
        {"in a list", "GET", {{"If-None-Match", "\"a\", " + tag + " ,\"b\""}}, 304, 0, 0, nullptr},
        {"any tag", "GET", {{"If-None-Match", "*"}}, 304, 0, 0, nullptr},
        {"another tag", "GET", {{"If-None-Match", "\"other\""}}, 200, 0, 20000, nullptr},
        {"the tag wins over the date", "GET", {{"If-None-Match", "\"other\""}, {"If-Modified-Since", modified}},
         200, 0, 20000, nullptr},
        {"not changed since", "GET", {{"If-Modified-Since", modified}}, 304, 0, 0, nullptr},
        {"changed since", "GET", {{"If-Modified-Since", "Sat, 12 Sep 2020 12:26:40 GMT"}}, 200, 0, 20000, nullptr},
        {"no date", "GET", {{"If-Modified-Since", "yesterday"}}, 200, 0, 20000, nullptr},
        {"HEAD", "HEAD", {}, 200, 0, 20000, nullptr},
        {"HEAD of a range", "HEAD", {{"Range", "bytes=0-9"}}, 206, 0, 10, "bytes 0-9/20000"},
        {"POST", "POST", {}, 405, 0, 0, nullptr},
        {"PUT", "PUT", {}, 405, 0, 0, nullptr},
        {"OPTIONS", "OPTIONS", {}, 405, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto a = Ask(catalog, file, c.method, c.headers);
        EXPECT_EQ(a.status, c.status);
        // The length is checked for HEAD too, where sendBody is false. Both 200 and 206 answers
        // must offer byte ranges.
        if (c.status == 200 || c.status == 206) {
            EXPECT_EQ(a.length, c.length);
            if (c.method == "HEAD") EXPECT_FALSE(a.sendBody);
            else EXPECT_TRUE(a.bodyText() == clip.substr(c.first, c.length));
            EXPECT_EQ(a.header("Accept-Ranges"), "bytes");
        }
        if (c.status == 304) {
            EXPECT_FALSE(a.sendBody);
            EXPECT_EQ(a.header("ETag"), tag);
        }
        if (c.status == 405) {
            EXPECT_EQ(a.header("Allow"), "GET, HEAD");
        }
        // Content-Range must be empty in every case that names none, including 200, 304 and 405.
        EXPECT_EQ(a.header("Content-Range"), c.contentRange ? c.contentRange : "");
    }
}

// The prefix must match a whole path segment, so "/k3yy/..." and "/k3" are 404, as is anything
// outside it, including "/". "/k3y/" is the list page, and "/k3y" is redirected to it with an
// absolute location.
TEST(SiteCatalog, AnswersOnlyBelowItsPrefix) {
    Sites s;
    const SiteCatalog catalog({s.site.output}, "/k3y", false);
    EXPECT_EQ(catalog.HomePath(0), "/k3y/site/index.htm");
    const struct {
        const char* target;
        int status;
    } cases[] = {
        {"/k3y/site/index.htm", 200}, {"/k3y/", 200},           {"/k3y", 302},
        {"/site/index.htm", 404},     {"/k3z/site/index.htm", 404}, {"/k3", 404},
        {"/k3yy/site/index.htm", 404}, {"/", 404},              {"/k3y/../k3y/site/index.htm", 400},
    };
    for (const auto& c : cases) EXPECT_EQ(Ask(catalog, c.target).status, c.status) << c.target;
    EXPECT_EQ(Ask(catalog, "/k3y").header("Location"), "/k3y/");
}

TEST(SiteCatalog, StandInForTheViewerSaysWhatNeedsTheWindow) {
    Sites s;
    const SiteCatalog plain({s.site.output}, "/t", false);
    const SiteCatalog notice({s.site.output}, "/t", true);

    // Pages that link to the viewer's own commands get the script that
    // sends those links to the notice, before </head> or in front; other
    // pages go out as stored.
    const auto home = Ask(notice, "/t/site/index.htm");
    ASSERT_EQ(home.status, 200);
    const auto text = home.bodyText();
    const auto script = text.find("<script>");
    ASSERT_NE(script, std::string::npos);
    EXPECT_LT(script, text.find("</head>"));
    EXPECT_NE(text.find("/t/.quillora/needs-viewer?c="), std::string::npos);
    EXPECT_NE(text.find("QLPRINT"), std::string::npos);
    // Cutting out everything from <script> up to </head> gives back kHome exactly. So the script
    // is only inserted, just before </head>, and the reported length is that of the changed page.
    EXPECT_EQ(text.substr(0, script) + text.substr(text.find("</head>")), kHome);
    EXPECT_EQ(home.length, text.size());
    // The changed page gets a different tag from the stored one, so cached copies of the two
    // cannot be mistaken for each other.
    EXPECT_NE(home.header("ETag"), Ask(plain, "/t/site/index.htm").header("ETag"));
    // The bare page, having no head, starts with the script, while the sub page without command
    // links is unchanged.
    EXPECT_EQ(Ask(notice, "/t/site/bare.htm").bodyText().rfind("<script>", 0), 0u);
    EXPECT_EQ(Ask(notice, "/t/site/sub/a%20b.htm").bodyText(), kSubPage);
    EXPECT_EQ(Ask(plain, "/t/site/index.htm").bodyText(), kHome);
    EXPECT_TRUE(Ask(notice, "/t/site/media/clip.bin").bodyText() == Clip());  // not a page: as stored

    // Only the notice catalog answers the needs-viewer path and the command targets, POST
    // included, with a notice page marked no-store. POST to an ordinary page stays 405 in both
    // catalogs.
    const struct {
        const char* method;
        const char* target;
        int plainStatus, noticeStatus;
    } cases[] = {
        {"GET", "/t/.quillora/needs-viewer?c=QLPRINT", 404, 200},
        {"GET", "/t/.quillora/other", 404, 404},
        {"POST", "/t/site/PRINT?x+done.htm", 405, 200},
        {"GET", "/t/site/FILEC?data.txt", 404, 200},
        {"POST", "/t/site/index.htm", 405, 405},
        {"GET", "/.quillora/needs-viewer?c=QLPRINT", 404, 404},  // the prefix still counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        EXPECT_EQ(Ask(plain, c.target, c.method).status, c.plainStatus);
        const auto a = Ask(notice, c.target, c.method);
        EXPECT_EQ(a.status, c.noticeStatus);
        if (c.noticeStatus == 200) {
            EXPECT_NE(a.bodyText().find("full viewer"), std::string::npos);
            EXPECT_EQ(a.header("Cache-Control"), "no-store");
        }
    }
    // A c value with markup appended still yields a page naming #QLPRINT, but the page holds no
    // literal "<script>".
    const auto print = Ask(notice, "/t/.quillora/needs-viewer?c=QLPRINT<script>").bodyText();
    EXPECT_NE(print.find("#QLPRINT"), std::string::npos);
    EXPECT_EQ(print.find("<script>"), std::string::npos);
}

// A presentation made on Windows is served under its UTF-8 names, from the
// folder that holds all its files; its home page lies in a sub-folder.
TEST(SiteCatalog, ServesAPresentationMadeOnWindowsUnderUtf8Names) {
    // The fixture's presentation is named "presentation", and its home path is compared with the
    // UTF-8 path percent-encoded byte by byte.
    const test::WindowsPresentation w;
    const SiteCatalog catalog({w.path}, "", false);
    ASSERT_EQ(catalog.name(0), "presentation");
    EXPECT_EQ(catalog.HomePath(0), "/presentation/" + Encoded("产品 guide/index.htm"));
    // The list page shows the home page's title in UTF-8.
    EXPECT_NE(Ask(catalog, "/").bodyText().find("产品指南"), std::string::npos);
    for (const auto& [relative, content] : w.files) {
        SCOPED_TRACE(relative);
        const auto a = Ask(catalog, "/presentation/" + Encoded(relative));
        EXPECT_EQ(a.status, 200);
        EXPECT_TRUE(a.bodyText() == Text(content)) << a.bodyText().size() << " bytes";
    }
    // This target has "Guide" where the home path has "guide", and it is still answered with 200
    // and typed text/html.
    const auto page = Ask(catalog, "/presentation/" + Encoded("产品 Guide/淺色/圖表 CHART.htm"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html");
    // A drive-letter path does not reach outside the presentation's base folder and gets 404.
    EXPECT_EQ(Ask(catalog, "/presentation/c:/my%20site/shared/style.css").status, 404);  // only below the base
}

// A page, a missing file or a folder among the paths makes the constructor throw
// std::runtime_error naming that path, even next to a valid presentation.
TEST(SiteCatalog, RefusesFilesThatAreNoPresentation) {
    Sites s;
    const std::string page = s.site.dir.file("site/index.htm");
    for (const auto& path : {page, s.site.dir.file("missing.qv"), s.site.dir.file("site")}) {
        try {
            SiteCatalog({s.site.output, path}, "", false);
            ADD_FAILURE() << "opened " << path;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    try {
        // Given a folder alone, the error message says the path is a folder.
        SiteCatalog({s.site.dir.file("site")}, "", false);
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("is a folder, not a presentation"), std::string::npos) << e.what();
    }
}

// A presentation compiled again over the served file, renamed over it,
// written over in place, gone and back: from the next look on, answers
// come from the file as it is, and a page whose bytes changed gets another
// tag, even at the same length. Error pages never name the folder.
TEST(SiteCatalog, FollowsThePresentationFileAsItIsReplaced) {
    // Both texts have the same length, so a new tag for the edited page shows the tag follows the
    // bytes and not only the length.
    const std::string year2024 = "<html><body>Price list 2024</body></html>";
    const std::string year2025 = "<html><body>Price list 2025</body></html>";
    const CompiledSite old({{"index.htm", year2024}, {"other.htm", kSubPage}});
    const CompiledSite edited({{"index.htm", year2025}, {"other.htm", kSubPage}});
    const std::string served = old.dir.file("served.qv");
    std::filesystem::copy_file(old.output, served);
    const SiteCatalog catalog({served}, "", false);
    const auto before = Ask(catalog, "/served/index.htm");
    ASSERT_EQ(before.bodyText(), year2024);
    const auto otherTag = Ask(catalog, "/served/other.htm").header("ETag");
    // Sleeps just over a second before each check that needs a rename or removal noticed. The
    // in-place overwrite below is checked without this wait.
    const auto wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); };

    // Renamed over: the old file stays whole for answers under way.
    const std::string next = old.dir.file("next.qv");
    std::filesystem::copy_file(edited.output, next);
    std::filesystem::rename(next, served);
    wait();
    auto a = Ask(catalog, "/served/index.htm");
    EXPECT_EQ(a.bodyText(), year2025);
    EXPECT_NE(a.header("ETag"), before.header("ETag")) << "same length, other bytes";
    EXPECT_EQ(Ask(catalog, "/served/other.htm").header("ETag"), otherTag) << "same bytes, same tag";
    // The old page's tag no longer matches, so a client holding it gets the new page with 200.
    EXPECT_EQ(Ask(catalog, "/served/index.htm", "GET", {{"If-None-Match", before.header("ETag")}}).status, 200);

    // Written over in place: seen at once, through the open file.
    std::filesystem::copy_file(old.output, served, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(Ask(catalog, "/served/index.htm").bodyText(), year2024);

    // Gone, then back.
    std::filesystem::rename(served, next);
    wait();
    a = Ask(catalog, "/served/index.htm");
    // While the file is gone the answer is 503 with Retry-After, and its body never holds the
    // folder's path.
    EXPECT_EQ(a.status, 503);
    EXPECT_FALSE(a.header("Retry-After").empty());
    EXPECT_EQ(a.bodyText().find(old.dir.path().string()), std::string::npos) << a.bodyText();
    std::filesystem::rename(next, served);
    wait();
    EXPECT_EQ(Ask(catalog, "/served/index.htm").bodyText(), year2024);

    // Half written: not a presentation yet, so not served as one.
    {
        // The temporary stream writes and closes within this statement, leaving a short file that
        // is not a presentation.
        std::ofstream(served, std::ios::binary | std::ios::trunc) << "MZ half a file";
    }
    a = Ask(catalog, "/served/index.htm");
    EXPECT_EQ(a.status, 503);
    EXPECT_EQ(a.bodyText().find(old.dir.path().string()), std::string::npos) << a.bodyText();
}

TEST(HttpDate, ReadsBackWhatItWrites) {
    // 784111777 writes as this date and reads back to the same number. The refused forms are:
    // empty, the dashed two-digit-year form, UTC in place of GMT, an unknown month, a non-digit
    // day and hour 25.
    EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    std::time_t t = 0;
    EXPECT_TRUE(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT", t));
    EXPECT_EQ(t, 784111777);
    for (const auto* bad : {"", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 UTC",
                            "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 6a Nov 1994 08:49:37 GMT",
                            "Sun, 06 Nov 1994 25:49:37 GMT"})
        EXPECT_FALSE(ParseHttpDate(bad, t)) << bad;
}

TEST(SiteServer, AnswersOverHttpKeepsConnectionsAndLogsEachRequest) {
    Sites s;
    std::mutex mutex;
    std::vector<std::string> lines;
    SiteServerOptions options;
    // The server calls log from its own threads, so the shared vector is guarded by a mutex.
    options.log = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    };
    const auto before = std::chrono::steady_clock::now();
    TSiteServer server({s.site.output, s.named}, options);
    ASSERT_GT(server.port(), 0);
    EXPECT_EQ(server.base(), "http://127.0.0.1:" + std::to_string(server.port()));
    // HomeAddress takes the index of a presentation in the list given to the constructor.
    EXPECT_EQ(server.HomeAddress(1), server.base() + "/Office-Manual-v2/index.htm");

    CURL* curl = curl_easy_init();
    auto home = httpFetch(curl, server.HomeAddress(0));
    EXPECT_EQ(home.status, 200);
    EXPECT_EQ(home.body, kHome);
    // httpFetch's header keys are lower case, as used here and for "etag" below.
    EXPECT_EQ(home.headers["content-length"], std::to_string(kHome.size()));
    EXPECT_EQ(httpFetch(curl, server.base() + "/site/index.htm", {"If-None-Match: " + home.headers["etag"]}).status, 304);
    const auto range = httpFetch(curl, server.base() + "/site/media/clip.bin", {"Range: bytes=10-19"});
    EXPECT_EQ(range.status, 206);
    EXPECT_TRUE(range.body == Clip().substr(10, 10));
    // pathAsIs keeps libcurl from collapsing "/../" before sending, so the server sees the raw
    // target and answers 400.
    EXPECT_EQ(httpFetch(curl, server.base() + "/site/../site/index.htm", {}, {}, /*pathAsIs=*/true).status, 400);
    long connections = 0;
    // CURLINFO_NUM_CONNECTS counts the connections the last transfer had to open. 0 shows the 400
    // request went over the connection kept from the earlier ones.
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connections);
    EXPECT_EQ(connections, 0) << "the last request opened a new connection";
    curl_easy_cleanup(curl);
    EXPECT_GT(server.lastRequest(), before);

    // A second server cannot take the same port, and an address that is
    // none is named in the error.
    SiteServerOptions same;
    // Asking for the port the running server holds makes the constructor throw.
    same.port = server.port();
    EXPECT_THROW(TSiteServer({s.site.output}, same), std::runtime_error);
    SiteServerOptions bad;
    // 300 is out of range for a part of an IPv4 address, so this address is not valid.
    bad.bindAddress = "300.1.2.3";
    try {
        TSiteServer({s.site.output}, bad);
        ADD_FAILURE() << "listened on a bad address";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("300.1.2.3"), std::string::npos) << e.what();
    }

    // The last line is logged when its request ends, which the client may see first.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(mutex);
            if (lines.size() >= 4) break;
        }
        // Polls at most 200 times 10 ms, 2 s in all, for the four lines: home, 304, range and 400.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(lines.size(), 4u);
    // Common log format: the client, two dashes, the time in UTC, the request line, the status,
    // and the body size or "-" when there is none, as for the 304.
    const std::regex common(R"(127\.0\.0\.1 - - \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d \+0000\] "GET /\S* HTTP/1\.1" \d{3} (\d+|-))");
    for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, common)) << line;
    EXPECT_NE(lines[0].find("\"GET /site/index.htm HTTP/1.1\" 200 " + std::to_string(kHome.size())), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("\" 304 -"), std::string::npos) << lines[1];
    // The 400 line shows the target as it came, with its "/../".
    EXPECT_NE(lines[3].find("\"GET /site/../site/index.htm HTTP/1.1\" 400 "), std::string::npos) << lines[3];
}

TEST(SiteServer, StandInTakesAPostedFormAndAnswersOnlyBelowItsPrefix) {
    Sites s;
    SiteServerOptions options;
    // The prefix becomes part of base(), and the home address and the notice links are built under
    // it.
    options.prefix = "/0123abcd";
    options.viewerNotice = true;
    TSiteServer server({s.site.output}, options);
    EXPECT_EQ(server.base(), "http://127.0.0.1:" + std::to_string(server.port()) + "/0123abcd");
    EXPECT_EQ(server.HomeAddress(0), server.base() + "/site/index.htm");

    CURL* curl = curl_easy_init();
    // A 100000-byte form. CURLOPT_POSTFIELDS makes the next transfer a POST.
    const std::string form = "name=" + std::string(100000, 'x');
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
    const auto posted = httpFetch(curl, server.base() + "/site/PRINT?x+done.htm");
    EXPECT_EQ(posted.status, 200);
    EXPECT_NE(posted.body.find("full viewer"), std::string::npos);
    // The handle still carries the form set above, so the method is named explicitly for this
    // request.
    const auto home = httpFetch(curl, server.HomeAddress(0), {}, "GET");
    EXPECT_EQ(home.status, 200);
    EXPECT_NE(home.body.find("/0123abcd/.quillora/needs-viewer?c="), std::string::npos);
    // Without the prefix the same page is 404.
    EXPECT_EQ(httpFetch(curl, "http://127.0.0.1:" + std::to_string(server.port()) + "/site/index.htm").status, 404);
    curl_easy_cleanup(curl);
}

namespace {

// Sends `request` as it is on a new connection and returns the status of
// the answer (0 when none came).
int RawStatus(int port, const std::string& request) {
    // A plain socket rather than libcurl, so malformed requests go out byte for byte.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return 0;
    }
    for (std::size_t sent = 0; sent < request.size();) {
        // MSG_NOSIGNAL makes a send to a connection the server has closed fail instead of raising
        // SIGPIPE. The loop resends after partial sends and stops at the first failure, since the
        // server may answer an oversized request before reading it all.
        const auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    char head[64] = {};
    // MSG_WAITALL waits for 63 bytes or the connection's end. The last byte stays zero, so sscanf
    // sees a terminated string.
    const auto n = ::recv(fd, head, sizeof head - 1, MSG_WAITALL);
    ::close(fd);
    int status = 0;
    // More than 12 bytes means at least "HTTP/1.1 200" arrived. %*d skips the minor version, so
    // "HTTP/1.1 414 ..." gives 414.
    return n > 12 && std::sscanf(head, "HTTP/1.%*d %d", &status) == 1 ? status : 0;
}

}  // namespace

// Every request gets its line, also those the library answers itself, and
// a NUL inside a target is logged, not taken for its end.
TEST(SiteServer, LogsEveryRequestAlsoThoseTheLibraryRefuses) {
    Sites s;
    std::mutex mutex;
    std::vector<std::string> lines;
    SiteServerOptions options;
    options.log = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    };
    TSiteServer server({s.site.output}, options);
    const struct {
        // The NUL case is built with its length, 61, so the byte inside the target is kept; the
        // literal alone would end the string there.
        std::string request;
        int status;
        // The 40000-byte target gets 414 and "-" for the whole request line. An oversized header
        // gets 431 with only the path logged, and a non-numeric Content-Length gets 400.
        std::string logged;  // in the line
    } cases[] = {
        {"GET /site/index.htm?q=a&b=c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200,
         "\"GET /site/index.htm?q=a&b=c HTTP/1.1\" 200 "},
        {std::string("GET /site/in\0dex.htm HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 61), 400,
         "\"GET /site/in\\x00dex.htm HTTP/1.1\" 400 "},
        {"GET /site/" + std::string(40000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414, "\"-\" 414 -"},
        {"GET /site/index.htm HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(40000, 'b') + "\r\n\r\n", 431,
         "\"- /site/index.htm\" 431 "},  // the method and version are not handed on
        {"POST /site/index.htm HTTP/1.1\r\nHost: x\r\nContent-Length: many\r\n\r\n", 400,
         "\"- /site/index.htm\" 400 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        // Records how many lines exist before the request, then waits up to 300 times 10 ms for
        // the next one, since the line may be logged after the client already has its answer.
        std::size_t before;
        {
            std::lock_guard lock(mutex);
            before = lines.size();
        }
        EXPECT_EQ(RawStatus(server.port(), c.request), c.status);
        std::string line;
        for (int i = 0; i < 300 && line.empty(); ++i) {
            {
                std::lock_guard lock(mutex);
                if (lines.size() > before) line = lines[before];
            }
            if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(line.find(c.logged), std::string::npos) << line;
    }
}
