// The scheme handler core: which file a request URL names (archive, file
// beside the executable, disk) and what bytes are served.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "delivery/scheme_handler.h"
#include "support/stored_items.h"
#include "support/windows_fixture.h"
#include "support/test_support.h"

using namespace quillora;
using quillora::test::TempDir;

namespace {

// A fake presentation: some program bytes, then the items; the directory
// names them under /site.
struct Fixture {
    TempDir dir;
    std::string exe = dir.file("exe/viewer");
    std::vector<std::uint8_t> page = quillora::test::textBytes(5000, 1);
    std::vector<std::uint8_t> pdf = quillora::test::randomBytes(3000, 2);
    std::vector<std::uint8_t> css = quillora::test::textBytes(2000, 6);
    std::vector<std::uint8_t> video = quillora::test::randomBytes(4000, 5);
    std::unique_ptr<ArchiveAccess> access;

    Fixture() {
        std::filesystem::create_directories(dir.path() / "exe");
        quillora::test::StoredItems items(100);
        items.add("/site/index.htm", page, false);
        items.add("/site/my page.htm", page, false);
        items.add("/site/why?.htm", page, false);
        items.add("/site/docs/index.htm", page, false);
        items.add("/site/docs/manual.pdf", pdf, true);
        items.add("/site/css/site.css", css, false);
        items.add("/site/media/clip.webm", video, false);  // the compressor could not make it smaller
        items.add("/site/broken.htm", page, false);
        items.lastEntry().offset = 1u << 30;  // past the end of the file
        items.add("/site/broken.pdf", pdf, true);
        items.lastEntry().storedSize += 1;  // runs one byte past the end
        Presentation p = items.write(exe, "/site");
        access = std::make_unique<ArchiveAccess>(std::move(p));
    }

    DeliverySettings settings(bool externalAccess = false) const {
        DeliverySettings s;
        s.externalAccess = externalAccess;
        s.executableDir = dir.file("exe");
        s.siteRoot = "/site";
        s.homePagePath = "/site/index.htm";
        return s;
    }
};

}  // namespace

TEST(SchemeHandler, ResolvesArchiveUrlsToTheirEntries) {
    Fixture f;
    SchemeHandlerCore core(*f.access, f.settings());
    struct Case {
        const char* url;
        const char* served;  // nullptr: nothing is served
    };
    const Case cases[] = {
        {"qv32pp:/site/index.htm", "/site/index.htm"},
        {"qv32pp:/Site/INDEX.HTM", "/Site/INDEX.HTM"},           // keys ignore ASCII case
        {"qv32pp:/site/my%20page.htm", "/site/my page.htm"},     // escapes decoded
        {"qv32pp:/site/sub/../index.htm", "/site/index.htm"},    // dots resolved
        {"qv32pp:/site/docs/", "/site/docs/index.htm"},          // folder: its default page
        {"qv32pp:/css/site.css", "/site/css/site.css"},          // leading separator: below the home folder
        // A query or fragment belongs to the page, not to its file name;
        // only an escaped "?" is part of a name.
        {"qv32pp:/site/index.htm?q=term", "/site/index.htm"},
        {"qv32pp:/site/index.htm#part", "/site/index.htm"},
        {"qv32pp:/site/my%20page.htm?v=2#part", "/site/my page.htm"},
        {"qv32pp:/site/docs/?v=2", "/site/docs/index.htm"},
        {"qv32pp:/site/docs/manual.pdf?page=3", "/site/docs/manual.pdf"},
        {"qv32pp:/site/why%3F.htm", "/site/why?.htm"},
        {"qv32pp:/site/why?.htm", nullptr},
        {"qv32pp:/site/index.htm%3Fq=term", nullptr},
        {"qv32pp:/site/missing.htm", nullptr},
        {"qv32pp:/missing.htm", nullptr},
        {"qv32pp:", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto file = core.Resolve(c.url);
        if (!c.served) {
            EXPECT_FALSE(file.has_value());
            continue;
        }
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->source, ServedFile::Source::Archive);
        EXPECT_EQ(file->path, c.served);
        ASSERT_NE(file->entry, nullptr);
    }
}

TEST(SchemeHandler, ServesExpandedPagesAndRawRegions) {
    Fixture f;
    SchemeHandlerCore core(*f.access, f.settings());

    const auto page = core.Load(*core.Resolve("qv32pp:/site/index.htm"));
    EXPECT_FALSE(page.raw);
    EXPECT_EQ(*page.bytes, f.page);
    EXPECT_EQ(page.contentType, "text/html");

    // A raw item is not copied: the region of the executable is named.
    const auto pdf = core.Load(*core.Resolve("qv32pp:/site/docs/manual.pdf"));
    ASSERT_TRUE(pdf.raw);
    EXPECT_EQ(pdf.bytes, nullptr);
    ASSERT_NE(pdf.rawSource, nullptr);
    EXPECT_EQ(pdf.rawSource, f.access->File());  // the handle kept open for the run
    ASSERT_EQ(pdf.rawSize, f.pdf.size());
    std::vector<std::uint8_t> streamed(pdf.rawSize);
    pdf.rawSource->ReadAt(pdf.rawOffset, streamed.data(), streamed.size());
    EXPECT_EQ(streamed, f.pdf);
    EXPECT_EQ(pdf.contentType, "application/pdf");

    const auto css = core.Load(*core.Resolve("qv32pp:/site/css/site.css"));
    EXPECT_EQ(*css.bytes, f.css);
    EXPECT_EQ(css.contentType, "text/css");
    // Shared with the cache, not copied for each request.
    EXPECT_EQ(core.Load(*core.Resolve("qv32pp:/site/css/site.css")).bytes, css.bytes);

    // An item the compressor had to store is its own content: streamed
    // from the presentation like a raw one, never expanded into memory.
    const auto video = core.Load(*core.Resolve("qv32pp:/site/media/clip.webm"));
    ASSERT_TRUE(video.raw);
    EXPECT_EQ(video.bytes, nullptr);
    ASSERT_EQ(video.rawSize, f.video.size());
    std::vector<std::uint8_t> played(video.rawSize);
    video.rawSource->ReadAt(video.rawOffset, played.data(), played.size());
    EXPECT_EQ(played, f.video);
    EXPECT_EQ(video.contentType, "video/webm");
    // Kept: the style sheet, asked for twice. Not kept: the page, asked for
    // once, and the raw items, which are never expanded.
    EXPECT_EQ(core.cache().count(), 1u);

    // An entry pointing outside the executable fails clearly.
    for (const char* url : {"qv32pp:/site/broken.htm", "qv32pp:/site/broken.pdf"}) {
        const auto broken = core.Resolve(url);
        ASSERT_TRUE(broken.has_value()) << url;
        EXPECT_ANY_THROW(core.Load(*broken)) << url;
    }
}

// Expanded items come back from the cache: a page the handler has served
// still loads after the presentation has lost its bytes, and the template
// step works on a copy, never on what is cached.
TEST(SchemeHandler, ServesRepeatedItemsFromTheCache) {
    Fixture f;
    SchemeHandlerCore cached(*f.access, f.settings(), 1u << 20);
    SchemeHandlerCore uncached(*f.access, f.settings(), 0);
    int calls = 0;
    cached.setTemplateStep([&](const std::string&, std::vector<std::uint8_t>& content) {
        ++calls;
        content.push_back('!');
    });
    auto withMark = f.page;
    withMark.push_back('!');
    EXPECT_EQ(*cached.Load(*cached.Resolve("qv32pp:/site/index.htm")).bytes, withMark);
    EXPECT_EQ(cached.cache().count(), 0u);  // asked for once: not worth keeping yet
    EXPECT_EQ(*cached.Load(*cached.Resolve("qv32pp:/site/index.htm")).bytes, withMark);
    EXPECT_EQ(*uncached.Load(*uncached.Resolve("qv32pp:/site/index.htm")).bytes, f.page);
    EXPECT_EQ(*uncached.Load(*uncached.Resolve("qv32pp:/site/index.htm")).bytes, f.page);
    EXPECT_EQ(cached.cache().count(), 1u);
    EXPECT_EQ(cached.cache().bytes(), f.page.size());
    EXPECT_EQ(uncached.cache().count(), 0u);

    ASSERT_EQ(::truncate(f.exe.c_str(), 0), 0);  // the open handle now reads nothing
    EXPECT_EQ(*cached.Load(*cached.Resolve("qv32pp:/site/index.htm")).bytes, withMark);
    EXPECT_EQ(calls, 3);
    EXPECT_ANY_THROW(uncached.Load(*uncached.Resolve("qv32pp:/site/index.htm")));
    EXPECT_ANY_THROW(cached.Load(*cached.Resolve("qv32pp:/site/css/site.css")));  // never read before
}

// An expanded item too large for the cache is shared while an answer still
// holds it (a media player asks for the next range while it reads the
// last), and let go once none does.
TEST(SchemeHandler, AnItemStillBeingServedIsNotExpandedAgain) {
    Fixture f;
    SchemeHandlerCore uncached(*f.access, f.settings(), 0);
    const auto css = *uncached.Resolve("qv32pp:/site/css/site.css");
    auto first = uncached.Load(css);
    ASSERT_NE(first.bytes, nullptr);
    ASSERT_EQ(::truncate(f.exe.c_str(), 0), 0);  // nothing more can be expanded
    {
        const auto second = uncached.Load(css);
        EXPECT_EQ(second.bytes, first.bytes);
    }
    EXPECT_EQ(uncached.cache().count(), 0u);
    first = {};
    EXPECT_ANY_THROW(uncached.Load(css));  // no answer holds it: expanded anew, from a file now empty
}

// An item is kept from its second request on; in a full cache it takes the
// place of the least recently used item only when it is asked for more
// often, so reads that never repeat leave the cache as it was.
TEST(ItemCache, KeepsItemsAskedForAgainWithinItsBytes) {
    const auto bytes = [](std::size_t n) { return std::make_shared<const std::vector<std::uint8_t>>(n, 7); };
    ItemCache cache(1000);
    const auto ask = [&](std::uint64_t key, int times) {
        for (int i = 0; i < times; ++i) cache.Get(key);
    };
    ask(1, 1);
    cache.Put(1, bytes(400));  // read once: not kept
    EXPECT_EQ(cache.count(), 0u);
    ask(1, 1);
    cache.Put(1, bytes(400));
    ask(2, 2);
    cache.Put(2, bytes(400));
    EXPECT_EQ(cache.count(), 2u);
    ASSERT_NE(cache.Get(1), nullptr);  // 1 is now more recent than 2, and asked for three times
    ask(3, 2);
    cache.Put(3, bytes(400));  // as often as 2, the one it would push out: not kept
    EXPECT_EQ(cache.count(), 2u);
    ask(3, 1);
    cache.Put(3, bytes(400));  // more often than 2: 2 goes
    EXPECT_EQ(cache.Get(2), nullptr);
    EXPECT_NE(cache.Get(1), nullptr);
    EXPECT_NE(cache.Get(3), nullptr);
    EXPECT_EQ(cache.bytes(), 800u);

    // Every item once, many times over: nothing is pushed out.
    for (std::uint64_t key = 100; key < 200; ++key) {
        ask(key, 1);
        cache.Put(key, bytes(400));
    }
    EXPECT_NE(cache.Get(1), nullptr);
    EXPECT_NE(cache.Get(3), nullptr);

    ask(4, 10);
    cache.Put(4, bytes(1001));  // larger than the bound: not kept, nothing dropped for it
    EXPECT_EQ(cache.Get(4), nullptr);
    EXPECT_EQ(cache.count(), 2u);
    cache.Put(3, bytes(10));  // the same key again replaces the old bytes
    EXPECT_EQ(cache.bytes(), 410u);
    EXPECT_EQ(cache.Get(3)->size(), 10u);

    ItemCache off(0);
    off.Get(1);
    off.Get(1);
    off.Put(1, bytes(1));
    EXPECT_EQ(off.Get(1), nullptr);
    EXPECT_EQ(off.bytes(), 0u);
}

TEST(ItemCache, LimitFromTheEnvironment) {
    constexpr std::uint64_t kMB = 1u << 20;
    const struct {
        const char* value;  // nullptr: unset
        std::uint64_t limit;
    } cases[] = {
        {nullptr, 64 * kMB}, {"", 64 * kMB}, {"0", 0}, {"5", 5 * kMB}, {"256", 256 * kMB},
        {"abc", 64 * kMB}, {"-3", 64 * kMB}, {"12MB", 64 * kMB},
    };
    for (const auto& c : cases) {
        if (c.value) {
            ::setenv(kItemCacheVariable, c.value, 1);
        } else {
            ::unsetenv(kItemCacheVariable);
        }
        EXPECT_EQ(ItemCache::LimitFromEnvironment(), c.limit) << (c.value ? c.value : "unset");
    }
    ::setenv(kItemCacheVariable, "1", 1);
    Fixture f;
    EXPECT_EQ(SchemeHandlerCore(*f.access, f.settings()).cache().limit(), kMB);
    ::unsetenv(kItemCacheVariable);
}

TEST(SchemeHandler, TemplateStepSeesPagesButNotRawItems) {
    Fixture f;
    SchemeHandlerCore core(*f.access, f.settings());
    std::vector<std::string> seen;
    core.setTemplateStep([&](const std::string& path, std::vector<std::uint8_t>& content) {
        seen.push_back(path);
        content = {'x'};
    });
    EXPECT_EQ(*core.Load(*core.Resolve("qv32pp:/site/index.htm")).bytes, std::vector<std::uint8_t>{'x'});
    core.Load(*core.Resolve("qv32pp:/site/docs/manual.pdf"));
    EXPECT_EQ(seen, std::vector<std::string>{"/site/index.htm"});
}

TEST(SchemeHandler, ExternalAccessServesFilesBesideTheExecutableOnly) {
    Fixture f;
    std::filesystem::create_directories(f.dir.path() / "exe/extra");
    quillora::test::writeFile(f.dir.file("exe/extra/notes.htm"), std::string("beside"));
    quillora::test::writeFile(f.dir.file("outside.htm"), std::string("outside"));

    SchemeHandlerCore closed(*f.access, f.settings(false));
    EXPECT_FALSE(closed.Resolve("qv32pp:/site/extra/notes.htm").has_value());

    SchemeHandlerCore open(*f.access, f.settings(true));
    const auto file = open.Resolve("qv32pp:/site/extra/notes.htm");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->source, ServedFile::Source::Disk);
    EXPECT_EQ(file->path, f.dir.file("exe/extra/notes.htm"));
    const auto content = open.Load(*file);
    EXPECT_EQ(std::string(content.bytes->begin(), content.bytes->end()), "beside");

    // The archive wins over a file of the same path beside the executable.
    std::filesystem::create_directories(f.dir.path() / "exe/docs");
    quillora::test::writeFile(f.dir.file("exe/docs/index.htm"), std::string("disk"));
    EXPECT_EQ(open.Resolve("qv32pp:/site/docs/index.htm")->source, ServedFile::Source::Archive);

    // Nothing above the executable's folder, however the URL is written.
    for (const char* url : {"qv32pp:/site/../outside.htm", "qv32pp:/site/%2E%2E/outside.htm",
                            "qv32pp:/site/extra/../../outside.htm", "qv32pp:/outside.htm"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(open.Resolve(url).has_value());
    }
    // A second instance asks for its page by the lower-cased path.
    auto mixedCase = f.settings(true);
    mixedCase.siteRoot = "/Site";
    EXPECT_EQ(SchemeHandlerCore(*f.access, mixedCase).ExternalCandidate("/site/extra/notes.htm"),
              f.dir.file("exe/extra/notes.htm"));
    EXPECT_EQ(open.ExternalCandidate("/site2/x.htm"), "");  // a sibling that only shares the prefix
    EXPECT_EQ(open.ExternalCandidate("/site"), "");
}

TEST(SchemeHandler, ExternalAccessFollowsSymbolicLinksOnlyInsideTheExecutablesFolder) {
    namespace fs = std::filesystem;
    Fixture f;
    fs::create_directories(f.dir.path() / "exe/extra");
    fs::create_directories(f.dir.path() / "private");
    quillora::test::writeFile(f.dir.file("exe/extra/notes.htm"), std::string("beside"));
    quillora::test::writeFile(f.dir.file("private/hostname"), std::string("secret"));
    fs::create_symlink(f.dir.file("private/hostname"), f.dir.file("exe/host.htm"));
    fs::create_symlink(f.dir.file("private"), f.dir.file("exe/private"));
    fs::create_symlink(f.dir.file("exe/extra/notes.htm"), f.dir.file("exe/inside.htm"));
    SchemeHandlerCore open(*f.access, f.settings(true));

    struct Case {
        const char* url;
        bool served;
    };
    const Case cases[] = {
        {"qv32pp:/site/inside.htm", true},            // a link that stays inside
        {"qv32pp:/site/host.htm", false},             // a link to a file outside
        {"qv32pp:/site/private/hostname", false},     // through a linked folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string refusal;
        const auto file = open.Resolve(c.url, &refusal);
        EXPECT_EQ(file.has_value(), c.served);
        EXPECT_EQ(refusal.empty(), c.served);
    }
}

TEST(SchemeHandler, AuthoringModeServesOnlyThePagesFoldersAndTheHelpFolder) {
    namespace fs = std::filesystem;
    TempDir dir;
    for (const char* folder : {"site/img", "extra", "exe/Vuzedad", "home/.ssh"}) fs::create_directories(dir.path() / folder);
    quillora::test::writeFile(dir.file("site/index.htm"), std::string("<html></html>"));
    quillora::test::writeFile(dir.file("site/img/x.gif"), std::string("GIF89a"));
    quillora::test::writeFile(dir.file("extra/shared.css"), std::string("body{}"));
    quillora::test::writeFile(dir.file("exe/Vuzedad/index.htm"), std::string("help"));
    quillora::test::writeFile(dir.file("home/.ssh/id_rsa"), std::string("key"));
    quillora::test::writeFile(dir.file("site-old.htm"), std::string("beside the site"));
    fs::create_symlink(dir.file("home/.ssh/id_rsa"), dir.file("site/key.txt"));
    fs::create_symlink(dir.file("home"), dir.file("site/home"));
    fs::create_symlink(dir.file("site/img/x.gif"), dir.file("extra/logo.gif"));
    ArchiveAccess authoring;
    DeliverySettings s;
    s.homePagePath = dir.file("site/index.htm");
    s.additionalFolders = {dir.file("extra")};
    s.executableDir = dir.file("exe");
    SchemeHandlerCore core(authoring, s);

    const std::string site = "qv32pp:" + dir.file("site");
    struct Case {
        std::string url;
        bool served;
    };
    const Case cases[] = {
        {site + "/index.htm", true},
        {site + "/img/x.gif", true},
        {"qv32pp:/img/x.gif", true},                               // below the home page's folder
        {"qv32pp:" + dir.file("extra/shared.css"), true},          // an additional folder
        {"qv32pp:" + dir.file("extra/logo.gif"), true},            // a link into the site
        {"qv32pp:" + dir.file("exe/Vuzedad/index.htm"), true},     // the help folder
        {"qv32pp:" + dir.file("home/.ssh/id_rsa"), false},         // the user's other files
        {site + "/../home/.ssh/id_rsa", false},
        {site + "/%2E%2E/home/.ssh/id_rsa", false},
        {site + "/key.txt", false},                                // a link out of the site
        {site + "/home/.ssh/id_rsa", false},                       // through a linked folder
        {"qv32pp:" + dir.file("site-old.htm"), false},             // shares only the name's start
        {"qv32pp:/etc/passwd", false},
        {"qv32pp:/proc/self/environ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string refusal;
        const auto file = core.Resolve(c.url, &refusal);
        EXPECT_EQ(file.has_value(), c.served);
        // A file that is there but refused says why (for the status bar).
        EXPECT_EQ(refusal.empty(), c.served);
    }
    EXPECT_EQ(AuthoringFolders(s), (std::vector<std::string>{dir.file("site"), dir.file("extra"),
                                                              dir.file("exe/Vuzedad")}));
}

TEST(SchemeHandler, AuthoringModeServesTheSiteFromDisk) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "site/img");
    quillora::test::writeFile(dir.file("site/index.htm"), std::string("<html></html>"));
    quillora::test::writeFile(dir.file("site/img/x.gif"), std::string("GIF89a"));
    ArchiveAccess authoring;
    DeliverySettings s;
    s.homePagePath = dir.file("site/index.htm");
    SchemeHandlerCore core(authoring, s);

    const auto page = core.Resolve("qv32pp:" + dir.file("site/index.htm"));
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->source, ServedFile::Source::Disk);
    EXPECT_EQ(core.Load(*page).contentType, "text/html");
    EXPECT_TRUE(core.Resolve("qv32pp:/img/x.gif").has_value());  // leading separator: below the home folder
    EXPECT_TRUE(core.Resolve("qv32pp:" + dir.file("site/")).has_value());
    EXPECT_FALSE(core.Resolve("qv32pp:" + dir.file("site/missing.htm")).has_value());
    EXPECT_FALSE(core.Resolve("qv32pp:" + dir.file("site/img")).has_value());  // a folder is no file

    // Other files are streamed from the disk, never read whole; their type
    // comes from the name, else from the content.
    quillora::test::writeFile(dir.file("site/img/picture"), std::string("GIF89a\x01\x00"));
    for (const auto& [name, type] : {std::pair<std::string, std::string>{"site/img/x.gif", "image/gif"},
                                     {"site/img/picture", "image/gif"}}) {
        SCOPED_TRACE(name);
        const auto content = core.Load(*core.Resolve("qv32pp:" + dir.file(name)));
        ASSERT_TRUE(content.raw);
        EXPECT_EQ(content.bytes, nullptr);
        ASSERT_NE(content.rawSource, nullptr);
        EXPECT_EQ(content.rawSource->path(), dir.file(name));
        EXPECT_EQ(content.size(), std::filesystem::file_size(dir.file(name)));
        EXPECT_EQ(content.contentType, type);
    }
}

TEST(SchemeHandler, PageContentTypeIgnoresLetterCase) {
    EXPECT_EQ(PageContentType("/a/B.HTM"), "text/html");
    EXPECT_EQ(PageContentType("/a/b.Html"), "text/html");
    EXPECT_EQ(PageContentType("/a.htm/b"), "");
    EXPECT_EQ(PageContentType("/a/b.css"), "");
}

// A presentation made on Windows: links as its pages write them (GBK names,
// raw or %-encoded, "\\" and "..\\"), and its pages that name no charset
// typed as GBK.
TEST(SchemeHandler, WindowsPresentationsTakeLinksAndPagesAsTheWindowsViewerDid) {
    const test::WindowsPresentation w;
    const ArchiveAccess access(ReadDirectoryBlock(w.path));
    DeliverySettings settings;
    settings.siteRoot = access.presentation().values.siteRoot;
    settings.homePagePath = settings.siteRoot + "/index.htm";
    SchemeHandlerCore core(access, settings);
    const std::string docs = "qv32pp:/c:/my%20site/%E4%BA%A7%E5%93%81%20guide/docs/";
    const struct {
        std::string url;
        const char* served;  // below /c:/my site/产品 guide/
    } cases[] = {
        {docs + "page2.htm", "docs/page2.htm"},
        // 第三页.htm %-encoded in GBK, not UTF-8.
        {docs + "%B5%DA%C8%FD%D2%B3.htm", "docs/第三页.htm"},
        // 淺色 in GBK is 9C 5C C9 AB: the "\\" inside 淺 is no separator.
        {docs + "..\\%9C%5C%C9%AB\\%88D%B1%ED%20Chart.htm", "淺色/圖表 Chart.htm"},
        {docs + "..%5C%E6%B7%BA%E8%89%B2%5C%E5%9C%96%E8%A1%A8%20chart.htm", "淺色/圖表 chart.htm"},
        {docs + "%B5%DA%C8%FD.htm", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto file = core.Resolve(c.url);
        if (!c.served) {
            EXPECT_FALSE(file.has_value());
            continue;
        }
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->path, "/c:/my site/产品 guide/" + std::string(c.served));
    }

    const auto type = [&](const std::string& url) { return core.Load(*core.Resolve(url)).contentType; };
    EXPECT_EQ(type(docs + "page2.htm"), "text/html; charset=GBK") << "names no charset";
    EXPECT_EQ(type(docs + "%E7%AC%AC%E4%B8%89%E9%A1%B5.htm"), "text/html") << "names gb2312 itself";
}

// Our own presentations keep their bytes: a name %-encoded in GBK is not
// taken for another, and a page that names no charset is left to the engine.
TEST(SchemeHandler, OwnPresentationsTakeLinksAsWritten) {
    Fixture f;
    quillora::test::StoredItems items(100);
    items.add("/site/\xE7\xAC\xAC.htm", f.page, false);  // 第.htm
    const ArchiveAccess access(items.write(f.dir.file("exe/own"), "/site"));
    SchemeHandlerCore core(access, f.settings());
    EXPECT_TRUE(core.Resolve("qv32pp:/site/%E7%AC%AC.htm"));
    EXPECT_FALSE(core.Resolve("qv32pp:/site/%B5%DA.htm")) << "第 in GBK";
    EXPECT_EQ(core.Load(*core.Resolve("qv32pp:/site/%E7%AC%AC.htm")).contentType, "text/html");
}
