// The loopback server that media elements play from, asked over real HTTP
// (libcurl) as the media player asks it: whole files and byte ranges of
// items stored raw and compressed, and nothing without the token.
#include <gtest/gtest.h>

#include <filesystem>

#include "delivery/loopback/media_server.h"
#include "support/http_fetch.h"
#include "support/other_user.h"
#include "support/stored_items.h"
#include "support/test_support.h"

using namespace quillora;
using quillora::test::TempDir;

namespace {

struct Fixture {
    TempDir dir;
    std::string exe = dir.file("viewer");
    std::vector<std::uint8_t> video = quillora::test::randomBytes(200000, 3);  // stored raw
    std::vector<std::uint8_t> sound = quillora::test::textBytes(50000, 4);     // stored compressed
    std::unique_ptr<ArchiveAccess> access;
    std::unique_ptr<SchemeHandlerCore> core;

    Fixture() {
        quillora::test::StoredItems items(64);
        items.add("/site/media/clip.webm", video, true);
        items.add("/site/media/a song.ogg", sound, false);
        Presentation p = items.write(exe, "/site");
        access = std::make_unique<ArchiveAccess>(std::move(p));
        DeliverySettings s;
        s.siteRoot = "/site";
        s.homePagePath = "/site/index.htm";
        core = std::make_unique<SchemeHandlerCore>(*access, s);
    }
};

// As the media player asks: a byte range when `range` is set.
quillora::test::HttpReply Get(const std::string& url, const std::string& range = {}, const std::string& method = "GET") {
    std::vector<std::string> headers;
    if (!range.empty()) headers.push_back("Range: " + range);
    return quillora::test::httpFetch(url, headers, method);
}

std::string Slice(const std::vector<std::uint8_t>& bytes, std::size_t first, std::size_t length) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(first),
            bytes.begin() + static_cast<std::ptrdiff_t>(first + length)};
}

}  // namespace

TEST(MediaServer, AnswersWholeFilesAndRangesOfStoredItems) {
    Fixture f;
    TMediaServer server(*f.core);
    ASSERT_EQ(server.base().rfind("http://127.0.0.1:", 0), 0u) << server.base();
    const auto video = server.base() + "/site/media/clip.webm";
    const auto sound = server.base() + "/site/media/a%20song.ogg";  // escapes as the scheme has them

    const struct {
        std::string url, range;
        const std::vector<std::uint8_t>* file;
        long status;
        std::size_t first, length;
        const char* contentRange;  // nullptr: none
        const char* type;
    } cases[] = {
        {video, "", &f.video, 200, 0, 200000, nullptr, "video/webm"},
        {video, "bytes=0-", &f.video, 206, 0, 200000, "bytes 0-199999/200000", "video/webm"},
        {video, "bytes=150000-150099", &f.video, 206, 150000, 100, "bytes 150000-150099/200000", "video/webm"},
        {video, "bytes=-10", &f.video, 206, 199990, 10, "bytes 199990-199999/200000", "video/webm"},
        {sound, "", &f.sound, 200, 0, 50000, nullptr, "audio/ogg"},
        {sound, "bytes=49000-60000", &f.sound, 206, 49000, 1000, "bytes 49000-49999/50000", "audio/ogg"},
        {sound, "bytes=0-1,5-6", &f.sound, 200, 0, 50000, nullptr, "audio/ogg"},  // several: the whole file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.range);
        auto a = Get(c.url, c.range);
        EXPECT_EQ(a.status, c.status);
        EXPECT_TRUE(a.body == Slice(*c.file, c.first, c.length)) << a.body.size() << " bytes";
        EXPECT_EQ(a.headers["content-type"], c.type);
        EXPECT_EQ(a.headers["accept-ranges"], "bytes");
        EXPECT_EQ(a.headers["content-length"], std::to_string(c.length));
        if (c.contentRange) EXPECT_EQ(a.headers["content-range"], c.contentRange);
        else EXPECT_EQ(a.headers.count("content-range"), 0u);
    }

    auto past = Get(video, "bytes=200000-");
    EXPECT_EQ(past.status, 416);
    EXPECT_EQ(past.headers["content-range"], "bytes */200000");

    auto head = Get(sound, "", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers["content-length"], "50000");
    EXPECT_TRUE(head.body.empty());
}

TEST(MediaServer, AnswersNothingWithoutItsTokenAndOnlyReadsFiles) {
    Fixture f;
    TMediaServer server(*f.core);
    TMediaServer other(*f.core);
    EXPECT_NE(server.base(), other.base());  // a fresh token each time
    const auto token = server.base().substr(server.base().rfind('/') + 1);
    EXPECT_EQ(token.size(), 32u);
    const std::string root = "http://127.0.0.1:" + std::to_string(server.port());

    const struct {
        std::string url;
        const char* method;
        long status;
    } cases[] = {
        {root + "/site/media/clip.webm", "GET", 404},                               // no token
        {root + "/" + token.substr(0, 31) + "/site/media/clip.webm", "GET", 404},   // a token cut short
        {root + "/" + token + "x/site/media/clip.webm", "GET", 404},                // one longer
        {other.base() + "/site/media/clip.webm", "GET", 200},                       // the other's own
        {root + "/" + token + "/site/media/missing.webm", "GET", 404},
        {root + "/" + token + "/site/media/clip.webm", "POST", 405},
        {root + "/" + token + "/site/media/clip.webm", "DELETE", 405},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.url);
        auto a = Get(c.url, "", c.method);
        EXPECT_EQ(a.status, c.status);
        if (c.status == 404) {
            EXPECT_EQ(a.headers["content-type"], "text/html; charset=utf-8");
            EXPECT_NE(a.body.find("404"), std::string::npos);
        }
    }
}

// Another user of the machine once held the server's connections open and
// the window's media stopped: its connections are refused before they count.
TEST(MediaServer, AnotherUserIsRefusedAndCannotHoldItsConnections) {
    if (!quillora::test::CanBecomeOtherUser()) GTEST_SKIP() << "only root can connect as another user";
    Fixture f;
    TMediaServer server(*f.core);
    const auto path = server.base().substr(server.base().find('/', 7)) + "/site/media/clip.webm";
    EXPECT_EQ(quillora::test::AskAsOtherUser(server.port(), "GET " + path + " HTTP/1.0\r\n\r\n"), "");

    quillora::test::OtherUserConnections held(server.port(), 80);  // more than the server takes
    ASSERT_EQ(held.made(), 80);
    CURL* curl = curl_easy_init();
    // A guard against a hang, not a measure: a server that let the other
    // user in answers only once its idle connections time out, minutes on.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    const auto own = quillora::test::httpFetch(curl, server.base() + "/site/media/clip.webm");
    curl_easy_cleanup(curl);
    EXPECT_EQ(own.status, 200);
    EXPECT_EQ(own.body.size(), f.video.size());
}
