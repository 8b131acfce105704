/*
 * Tests how SiteLayout derives a base folder, a relative home page and relative paths from a
 * Presentation's site root, home page and directory keys. Each case builds a presentation with
 * Site, checks the base and home page, then maps every absolute key to a relative path and back to
 * the same key.
 */
#include "archive/site_layout.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

Presentation Site(const std::string& root, const std::string& home, std::vector<std::string> keys) {
    Presentation p;
    p.values.siteRoot = root;
    p.values.homePage = home;
    for (auto& k : keys) p.directory.push_back({k, TCompDef{}});
    return p;
}

TEST(SiteLayout, BaseIsTheDeepestFolderHoldingEveryFile) {
    struct Case {
        const char* root;
        std::vector<std::string> keys;
        const char* base;
        const char* home;
    };
    // Example: root /home/ann/site with /home/ann/shared/x.css gives base /home/ann, so home page
    // "index.htm" becomes "site/index.htm"; with /a and /b the base is empty and the home page is
    // "a/index.htm".
    const Case cases[] = {
        {"/home/Ann/site", {"/home/ann/site/index.htm", "/home/ann/site/img/a.png"}, "/home/ann/site", "index.htm"},
        // An additional folder beside the site: both lie below their parent.
        {"/home/ann/site", {"/home/ann/site/index.htm", "/home/ann/shared/x.css"}, "/home/ann", "site/index.htm"},
        // A folder whose name begins like another's is not its parent.
        {"/srv/site", {"/srv/site/index.htm", "/srv/sitewide/x.css"}, "/srv", "site/index.htm"},
        {"/a", {"/a/index.htm", "/b/x.htm"}, "", "a/index.htm"},
        // Keys that are no absolute path do not move the base.
        {"/s", {"/s/index.htm", "odd"}, "/s", "index.htm"},
    };
    for (const auto& c : cases) {
        const SiteLayout layout(Site(c.root, "index.htm", c.keys));
        EXPECT_EQ(layout.base(), c.base) << c.root;
        EXPECT_EQ(layout.homePage(), c.home) << c.root;
        for (const auto& key : c.keys) {
            // The round trip is checked only for absolute keys, so "odd" in the last case is
            // skipped.
            if (key[0] != '/') continue;
            const auto relative = layout.RelativePath(key);
            ASSERT_TRUE(relative) << key;
            EXPECT_EQ(layout.ArchivePath(*relative), key);
        }
    }
}

TEST(SiteLayout, KeysOutsideTheBaseHaveNoRelativePath) {
    const SiteLayout layout(Site("/s", "index.htm", {"/s/index.htm"}));
    EXPECT_FALSE(layout.RelativePath("/other/index.htm"));
    // Neither the base itself nor /sx, whose name only begins like it, lies inside the base.
    EXPECT_FALSE(layout.RelativePath("/s"));
    EXPECT_FALSE(layout.RelativePath("/sx/a.htm"));
    EXPECT_EQ(layout.RelativePath("/s/a/b.htm"), "a/b.htm");
}

}  // namespace
}  // namespace quillora
