// The pages of one run: the address box, newest first, and the history tree,
// one node per title in alphabetical order.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "viewer/page_history.h"

using namespace quillora;
using namespace quillora::test;

namespace {

std::vector<std::string> Titles(const std::vector<HistoryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.title);
    return out;
}

}  // namespace

TEST(PageHistory, VisitsFillTheAddressBoxAndTheTree) {
    struct Visit {
        std::string title, url;
        bool added;
    };
    const Visit visits[] = {
        {"beta", "qv32pp:/site/b.htm", true},
        {"beta", "qv32pp:/site/b.htm", false},       // a reload
        {"", "qv32pp:/site/untitled.htm", false},    // no title
        {"qv32pp:/site/untitled.htm", "qv32pp:/site/untitled.htm", false},  // the URL as title
        {"Alpha", "qv32pp:/site/a.htm", true},
        {"beta", "qv32pp:/site/b.htm", true},        // again, not directly in a row
        {"gamma", "qv32pp:/site/g.htm", true},
        {"Beta", "qv32pp:/site/b2.htm", true},       // titles differ in case: two nodes
    };
    const ScopedLocaleEnv env("en_US.UTF-8");
    PageHistory history;
    for (const Visit& v : visits) EXPECT_EQ(history.TitleChanged(v.title, v.url), v.added) << v.title;
    EXPECT_EQ(Titles(history.addressItems()), (std::vector<std::string>{"Beta", "gamma", "beta", "Alpha", "beta"}));
    EXPECT_EQ(Titles(history.treeNodes()), (std::vector<std::string>{"Alpha", "beta", "Beta", "gamma"}));
    for (const auto& item : history.addressItems()) EXPECT_EQ(item.location->frameset, 0);

    // The node and the item of the first visit share one location object.
    EXPECT_EQ(history.treeNodes()[1].location, history.addressItems()[4].location);
    EXPECT_EQ(history.treeNodes()[1].location->location, "qv32pp:/site/b.htm");
}

// The tree reads in the visitor's language: accented letters among their
// base letters, Chinese titles by pinyin for a Chinese visitor.
TEST(PageHistory, TreeFollowsTheVisitorsLanguage) {
    const std::vector<std::string> visited = {"Zebra", "中国", "Émile", "北京", "Emma", "上海"};
    struct Case {
        const char* locale;
        std::vector<std::string> tree;
    };
    const Case cases[] = {
        {"zh_CN.UTF-8", {"北京", "上海", "中国", "Émile", "Emma", "Zebra"}},
        {"en_US.UTF-8", {"Émile", "Emma", "Zebra", "上海", "中国", "北京"}},
    };
    for (const Case& c : cases) {
        const ScopedLocaleEnv env(nullptr, nullptr, c.locale);
        PageHistory history;
        for (std::size_t i = 0; i < visited.size(); ++i)
            history.TitleChanged(visited[i], "qv32pp:/site/" + std::to_string(i) + ".htm");
        EXPECT_EQ(Titles(history.treeNodes()), c.tree) << c.locale;
    }
}

TEST(PageHistory, ChoicesOpenTheirPages) {
    PageHistory history;
    history.TitleChanged("A", "qv32pp:/site/a.htm");
    history.TitleChanged("B", "qv32pp:/site/b%20c.htm");
    EXPECT_EQ(history.AddressChoice(1, "qv32pp:/site/b%20c.htm"), "/site/a.htm");
    EXPECT_FALSE(history.AddressChoice(0, "qv32pp:/site/b%20c.htm")) << "the page on show";
    EXPECT_FALSE(history.AddressChoice(2, "qv32pp:/site/b%20c.htm"));
    EXPECT_EQ(history.TreeChoice(1), "/site/b c.htm");
    EXPECT_FALSE(history.TreeChoice(2));
}

// The browser reports URLs percent-encoded; the paths handed to NavigateTo
// (which encodes them) must be decoded, or "%20" becomes "%2520" and the
// page is not found. A site whose own folder is named "我的 站" is the case
// where every entry is affected.
TEST(PageHistory, PagesInFoldersWithBlanksAndChineseNamesOpenAgain) {
    const std::string folder = "/home/ann/\xE6\x88\x91\xE7\x9A\x84 \xE7\xAB\x99";
    const std::string encoded = "qv32pp:/home/ann/%E6%88%91%E7%9A%84%20%E7%AB%99";
    struct Visit {
        std::string title, url, path;
    };
    const Visit visits[] = {
        {"Home", encoded + "/index.htm", folder + "/index.htm"},
        {"Notes", encoded + "/My%20Notes/n.htm#part", folder + "/My Notes/n.htm"},
        {"Sale", encoded + "/50%25%20off.htm?x=1", folder + "/50% off.htm"},
    };
    PageHistory history;
    for (const Visit& v : visits) ASSERT_TRUE(history.TitleChanged(v.title, v.url));
    const std::string shown = visits[2].url;
    for (std::size_t i = 0; i < 3; ++i) {
        const Visit& v = visits[2 - i];  // the address box is newest first
        SCOPED_TRACE(v.title);
        EXPECT_EQ(history.addressItems()[i].location->location, "qv32pp:" + v.path);
        EXPECT_EQ(history.TreeChoice(i), visits[i].path);  // the tree is alphabetical, as visited here
        if (i == 0)
            EXPECT_FALSE(history.AddressChoice(i, shown)) << "the page on show, reported encoded";
        else
            EXPECT_EQ(history.AddressChoice(i, shown), v.path);
    }
    // The page on show with lower-case escapes and a fragment is still the same page.
    EXPECT_FALSE(history.AddressChoice(2, "qv32pp:/home/ann/%e6%88%91%e7%9a%84%20%e7%ab%99/index.htm#top"));
}
