// Titles in the reader's order: accents and letter case as the language
// has them, Chinese by pinyin for a Chinese reader, the locale taken from
// the environment as the C library would. ICU is found at run time; without
// it the C library's locales order, and without those the code points.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/title_order.h"
#include "support/test_support.h"

using namespace quillora;
using namespace quillora::test;

namespace {

// Shuffled on purpose: byte order would give Emma, Zebra, abc, Émile, ...
const std::vector<std::string> kTitles = {"Zebra", "中国", "Émile", "abc", "北京", "Emma", "上海", "ABC", "éclair", "eclair"};

std::vector<std::string> SortedWithLess(const TitleCollator& collator) {
    std::vector<std::string> titles = kTitles;
    std::stable_sort(titles.begin(), titles.end(),
                     [&](const std::string& a, const std::string& b) { return collator.Less(a, b); });
    return titles;
}

std::vector<std::string> SortedByTitle(const TitleCollator& collator) {
    std::vector<std::string> titles = kTitles;
    SortByTitle(titles, collator, [](const std::string& t) -> const std::string& { return t; });
    return titles;
}

}  // namespace

TEST(TitleOrder, FollowsTheLanguageOfTheLocale) {
    struct Case {
        const char* locale;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        // Pinyin: bei, shang, zhong; Chinese titles before Latin ones.
        {"zh_CN.UTF-8", {"北京", "上海", "中国", "abc", "ABC", "éclair", "eclair", "Émile", "Emma", "Zebra"}},
        // Accents and case only break ties between otherwise equal words.
        {"en_US.UTF-8", {"abc", "ABC", "eclair", "éclair", "Émile", "Emma", "Zebra", "上海", "中国", "北京"}},
        {"C", {"abc", "ABC", "eclair", "éclair", "Émile", "Emma", "Zebra", "上海", "中国", "北京"}},
        {"fr_FR.UTF-8@euro", {"abc", "ABC", "eclair", "éclair", "Émile", "Emma", "Zebra", "上海", "中国", "北京"}},
    };
    for (const Case& c : cases) {
        const TitleCollator collator(c.locale);
        // The machine has ICU (the web engine needs it): it must be found.
        ASSERT_EQ(collator.engine(), CollationEngine::Icu) << c.locale;
        EXPECT_EQ(SortedWithLess(collator), c.order) << c.locale;
        EXPECT_EQ(SortedByTitle(collator), c.order) << c.locale;
    }
}

TEST(TitleOrder, WithoutIcuTheCLibraryOrdersThenTheCodePoints) {
    struct Case {
        const char* locale;
        CollationEngine engine;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        // glibc's zh_CN goes by pinyin too; only accents tie-break otherwise.
        {"zh_CN.UTF-8", CollationEngine::CLibrary,
         {"北京", "上海", "中国", "abc", "ABC", "eclair", "éclair", "Émile", "Emma", "Zebra"}},
        // Named with another code set: the titles are UTF-8 whatever it says.
        {"zh_CN.GB2312", CollationEngine::CLibrary,
         {"北京", "上海", "中国", "abc", "ABC", "eclair", "éclair", "Émile", "Emma", "Zebra"}},
        {"en_US.UTF-8", CollationEngine::CLibrary,
         {"abc", "ABC", "eclair", "éclair", "Émile", "Emma", "Zebra", "上海", "中国", "北京"}},
        // A locale this machine does not have, and the C locale: code points.
        {"xx_YY.UTF-8", CollationEngine::CodePoints,
         {"ABC", "Emma", "Zebra", "abc", "eclair", "Émile", "éclair", "上海", "中国", "北京"}},
        {"C", CollationEngine::CodePoints,
         {"ABC", "Emma", "Zebra", "abc", "eclair", "Émile", "éclair", "上海", "中国", "北京"}},
    };
    for (const Case& c : cases) {
        const TitleCollator collator(c.locale, CollationEngine::CLibrary);
        EXPECT_EQ(collator.engine(), c.engine) << c.locale;
        EXPECT_EQ(SortedByTitle(collator), c.order) << c.locale;
    }
    const TitleCollator bytes("zh_CN.UTF-8", CollationEngine::CodePoints);
    EXPECT_EQ(bytes.engine(), CollationEngine::CodePoints);
    EXPECT_TRUE(bytes.Less("Zebra", "abc"));
}

TEST(TitleOrder, Utf8LocaleNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh_CN.UTF-8", "zh_CN.UTF-8"}, {"zh_CN", "zh_CN.UTF-8"},       {"de_DE.ISO-8859-1@euro", "de_DE.UTF-8@euro"},
        {"C.UTF-8", ""},                {"POSIX", ""},                  {"", ""},
    };
    for (const auto& [posix, utf8] : cases) EXPECT_EQ(Utf8LocaleName(posix), utf8) << posix;
}

TEST(TitleOrder, EqualTitlesAndBrokenTextStayInAFixedOrder) {
    for (const CollationEngine engine : {CollationEngine::Icu, CollationEngine::CLibrary}) {
        const TitleCollator collator("en_US.UTF-8", engine);
        EXPECT_EQ(collator.engine(), engine);
        // "é" written as one code point and as e + combining accent collate
        // equal (or nearly): either way round, one of them comes first.
        const std::string composed = "caf\xC3\xA9", decomposed = "cafe\xCC\x81";
        EXPECT_NE(collator.Less(composed, decomposed), collator.Less(decomposed, composed));
        EXPECT_FALSE(collator.Less(composed, composed));
        // Text that is not UTF-8 still sorts, broken bytes after the letters.
        std::vector<std::string> titles = {"b\xFF", "a\xFE", "b", "a"};
        SortByTitle(titles, collator, [](const std::string& t) -> const std::string& { return t; });
        EXPECT_EQ(titles, (std::vector<std::string>{"a", "a\xFE", "b", "b\xFF"}));
    }
}

TEST(TitleOrder, LocaleComesFromLcAllThenLcCollateThenLang) {
    struct Case {
        const char *lcAll, *lcCollate, *lang;
        std::string locale, icu;
    };
    const Case cases[] = {
        {"zh_CN.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "zh_CN.UTF-8", "zh_CN"},
        {"", "en_US.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "en_US"},  // empty counts as unset
        {nullptr, nullptr, "de_DE.UTF-8@euro", "de_DE.UTF-8@euro", "de_DE"},
        {nullptr, nullptr, "POSIX", "POSIX", ""},
        {nullptr, "C.UTF-8", "zh_CN.UTF-8", "C.UTF-8", ""},
        {nullptr, nullptr, nullptr, "", ""},
    };
    for (const Case& c : cases) {
        const ScopedLocaleEnv env(c.lcAll, c.lcCollate, c.lang);
        EXPECT_EQ(UserCollationLocale(), c.locale);
        EXPECT_EQ(IcuLocaleName(UserCollationLocale()), c.icu);
        EXPECT_EQ(UserTitleCollator()->locale(), c.icu);
    }
}

TEST(TitleOrder, UserOrderFollowsTheEnvironment) {
    {
        const ScopedLocaleEnv env("zh_CN.UTF-8");
        EXPECT_TRUE(TitleLess("北京", "上海"));
        EXPECT_TRUE(TitleLess("Émile", "Zebra"));
        std::vector<std::string> titles = {"中国", "Zebra", "北京", "Émile"};
        SortTitles(titles);
        EXPECT_EQ(titles, (std::vector<std::string>{"北京", "中国", "Émile", "Zebra"}));
    }
    {
        const ScopedLocaleEnv env(nullptr, nullptr, "en_US.UTF-8");
        EXPECT_FALSE(TitleLess("北京", "上海"));
        EXPECT_TRUE(TitleLess("Émile", "Zebra"));
        std::vector<std::string> titles = {"中国", "Zebra", "北京", "Émile"};
        SortTitles(titles);
        EXPECT_EQ(titles, (std::vector<std::string>{"Émile", "Zebra", "中国", "北京"}));
    }
}
