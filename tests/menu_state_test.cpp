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
        // Back needs no earlier page (it goes home then), forward no later one.
        {"go, page", MenuKind::Go, true, false, &restrictive,
         {{"mBack", true}, {"mForward", true}, {"mHome", true}}},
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
