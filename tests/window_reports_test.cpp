// The window's reports: error boxes one at a time without repeats, and a
// store that refuses writes told once.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "viewer/window_reports.h"

using namespace quillora;
using Decision = TErrorBoxes::Decision;

TEST(ErrorBoxes, OneAtATimeAndNoRepeats) {
    struct Step {
        const char* what;  // "offer X", "close", "page P"
        std::optional<Decision> decision;
        std::optional<std::string> next;  // after "close": the box that opens next
    };
    const Step steps[] = {
        {"page /site/loop.htm", {}, {}},
        {"offer bad", Decision::Show, {}},
        {"offer bad", Decision::Drop, {}},    // repeats the open box
        {"offer key", Decision::Wait, {}},
        {"offer key", Decision::Drop, {}},    // repeats a waiting one
        {"close", {}, "key"},                 // the waiting one opens
        {"offer bad", Decision::Drop, {}},    // boxed once on this page already
        {"close", {}, {}},
        {"offer key", Decision::Drop, {}},
        {"offer other", Decision::Show, {}},
        {"close", {}, {}},
        {"page /site/loop.htm", {}, {}},      // the same page again (a reload)
        {"offer bad", Decision::Drop, {}},
        {"page /site/next.htm", {}, {}},      // another page: its errors have boxes again
        {"offer bad", Decision::Show, {}},
        {"close", {}, {}},
    };
    TErrorBoxes boxes;
    int i = 0;
    for (const auto& step : steps) {
        const std::string what = step.what;
        SCOPED_TRACE(std::to_string(i++) + ": " + what);
        if (what.rfind("offer ", 0) == 0) {
            EXPECT_EQ(boxes.Offer(what.substr(6)), *step.decision);
        } else if (what == "close") {
            EXPECT_EQ(boxes.Closed(), step.next);
            EXPECT_EQ(boxes.boxOpen(), step.next.has_value());
        } else {
            boxes.PageShown(what.substr(5));
        }
    }
}

TEST(ErrorBoxes, EverNewTextsAreBounded) {
    TErrorBoxes boxes;
    EXPECT_EQ(boxes.Offer("first"), Decision::Show);
    std::size_t waiting = 0;
    for (int i = 0; i < 100; ++i)
        if (boxes.Offer("while open " + std::to_string(i)) == Decision::Wait) ++waiting;
    EXPECT_EQ(waiting, TErrorBoxes::kMaxWaiting);
    std::size_t shown = 1;
    while (boxes.Closed()) ++shown;
    for (int i = 0; i < 1000; ++i) {
        if (boxes.Offer("new " + std::to_string(i)) != Decision::Show) continue;
        ++shown;
        EXPECT_FALSE(boxes.Closed());
    }
    EXPECT_EQ(shown, TErrorBoxes::kMaxRemembered);  // then the page has had its boxes
}

TEST(StoreWriteNotice, ToldOnceUntilAWriteGoesThrough) {
    TStoreWriteNotice notice;
    EXPECT_EQ(notice.Failed("database is locked"), StoreWriteFailedText("database is locked"));
    EXPECT_EQ(notice.Failed("database is locked"), std::nullopt);
    EXPECT_EQ(notice.Failed("disk full"), std::nullopt);
    notice.Succeeded();
    EXPECT_EQ(notice.Failed("database is locked"), StoreWriteFailedText("database is locked"));
    EXPECT_NE(StoreWriteFailedText("x").find("设置没有保存"), std::string::npos);
}
