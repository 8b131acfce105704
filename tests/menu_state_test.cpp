// The enabled states of the File, Edit, View and Go menu items when a menu
// opens, for each combination that changes an answer.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "viewer/menu_state.h"

using namespace quillora;

namespace {

using States = std::map<std::string, bool>;

States Decide(MenuKind menu, bool page, bool copy, const TCompilerOptions* options) {
    States states;
    for (const auto& s : MenuStatesOnOpen(menu, {page, copy, options})) {
        EXPECT_TRUE(states.emplace(std::string(s.item), s.enabled).second) << "listed twice: " << s.item;
    }
    return states;
}

TCompilerOptions Permissive() {
    TCompilerOptions o;
    o.CopyAllowed = o.PrintAllowed = o.ViewSourceAllowed = true;
    return o;
}

TCompilerOptions Restrictive() {
    TCompilerOptions o = Permissive();
    o.CopyAllowed = o.PrintAllowed = false;
    return o;
}

}  // namespace

TEST(MenuState, EnabledStatesOnOpening) {
    const auto permissive = Permissive();
    const auto restrictive = Restrictive();
    struct Case {
        const char* what;
        MenuKind menu;
        bool page;
        bool copy;
        const TCompilerOptions* options;
        States expected;
    };
    const Case cases[] = {
        // Without a page every decided item is off, whatever else holds.
        {"file, no page", MenuKind::File, false, true, nullptr,
         {{"mPageSetup", false}, {"mPrint", false}, {"mCompilerOptions", false}, {"mCompile", false}}},
        {"edit, no page", MenuKind::Edit, false, true, &permissive,
         {{"mCopy", false}, {"mSelectAll", false}, {"mFind", false}}},
        {"view, no page", MenuKind::View, false, true, nullptr, {{"mFonts", false}}},
        {"go, no page", MenuKind::Go, false, false, &permissive,
         {{"mBack", false}, {"mForward", false}, {"mHome", false}}},
        // With a page: everything the mode and the options allow.
        {"file, authoring", MenuKind::File, true, false, nullptr,
         {{"mPageSetup", true}, {"mPrint", true}, {"mCompilerOptions", true}, {"mCompile", true}}},
        {"file, printing forbidden", MenuKind::File, true, false, &restrictive,
         {{"mPageSetup", true}, {"mPrint", false}, {"mCompilerOptions", true}, {"mCompile", true}}},
        {"view, page", MenuKind::View, true, false, &restrictive, {{"mFonts", true}}},
        // The home page without history: nowhere to go back or forward to.
        {"go, page", MenuKind::Go, true, false, &restrictive,
         {{"mBack", false}, {"mForward", false}, {"mHome", true}}},
        // Copy: the browser's answer, and in a presentation its permission.
        {"edit, nothing to copy", MenuKind::Edit, true, false, &permissive,
         {{"mCopy", false}, {"mSelectAll", true}, {"mFind", true}}},
        {"edit, selection", MenuKind::Edit, true, true, &permissive,
         {{"mCopy", true}, {"mSelectAll", true}, {"mFind", true}}},
        {"edit, authoring selection", MenuKind::Edit, true, true, nullptr,
         {{"mCopy", true}, {"mSelectAll", true}, {"mFind", true}}},
        {"edit, copying forbidden", MenuKind::Edit, true, true, &restrictive,
         {{"mCopy", false}, {"mSelectAll", false}, {"mFind", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Decide(c.menu, c.page, c.copy, c.options), c.expected);
    }
}

// Back, Forward and Stop follow the browser: greyed when there is nowhere to
// go or nothing loading; Back also leads home from a page without history.
TEST(MenuState, NavigationCommandsFollowTheBrowser) {
    struct Case {
        const char* what;
        MenuInputs in;
        NavigationCommandStates expected;
    };
    auto inputs = [](bool page, bool back, bool forward, bool homeElsewhere, bool loading) {
        MenuInputs in;
        in.pageShown = page;
        in.canGoBack = back;
        in.canGoForward = forward;
        in.homeElsewhere = homeElsewhere;
        in.loading = loading;
        return in;
    };
    const Case cases[] = {
        {"first page, loaded", inputs(true, false, false, false, false), {false, false, false}},
        {"first page, loading", inputs(true, false, false, false, true), {false, false, true}},
        {"second page", inputs(true, true, false, false, false), {true, false, false}},
        {"back again", inputs(true, false, true, false, false), {false, true, false}},
        {"middle of the history", inputs(true, true, true, false, false), {true, true, false}},
        {"no history, home elsewhere", inputs(true, false, false, true, false), {true, false, false}},
        {"no page", inputs(false, true, true, true, false), {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NavigationCommandsEnabled(c.in), c.expected);
        // The Go menu opens with the same answers.
        States go;
        for (const auto& s : MenuStatesOnOpen(MenuKind::Go, c.in)) go[std::string(s.item)] = s.enabled;
        EXPECT_EQ(go["mBack"], c.expected.back);
        EXPECT_EQ(go["mForward"], c.expected.forward);
    }
}

TEST(MenuState, HomeIsElsewhere) {
    struct Case {
        const char* url;
        const char* home;
        bool elsewhere;
    };
    const Case cases[] = {
        {"qv32pp:/site/index.htm", "/site/index.htm", false},
        {"qv32pp:/Site/Index.HTM#top", "/site/index.htm", false},  // keys ignore ASCII case; fragments do not count
        {"qv32pp:/site/page%20two.htm?x=1", "/site/page two.htm", false},
        {"qv32pp:/site/sub/../index.htm", "/site/index.htm", false},
        {"qv32pp:/site/page2.htm", "/site/index.htm", true},
        {"qv32pp:/site/index.htm", "", false},  // no home page: nowhere to go
        {"", "/site/index.htm", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " / " + c.home);
        EXPECT_EQ(HomeIsElsewhere(c.url, c.home), c.elsewhere);
    }
}
