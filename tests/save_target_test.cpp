// The name a save dialog writes and whether it must ask first: the default
// extension joins a bare name before the question about replacing a file,
// so an existing "results.qls" is never replaced unasked.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "model/save_target.h"
#include "support/test_support.h"

using namespace quillora;
using namespace quillora::test;

TEST(SaveTarget, ExtensionJoinsBeforeTheQuestionAboutReplacing) {
    const TempDir dir;
    writeFile(dir.file("results.qls"), std::string("saved before"));
    writeFile(dir.file("order.qld"), std::string("saved before"));
    writeFile(dir.file("notes"), std::string("a file without extension"));
    writeFile(dir.file("my.profile"), std::string("another extension"));
    ::mkdir(dir.file("folder.qlp").c_str(), 0700);
    ::symlink(dir.file("gone").c_str(), dir.file("dangling.qls").c_str());

    using Step = SaveTarget::Step;
    struct Case {
        std::string typed, extension;
        Step step;
        std::string path;  // "" when the dialog is shown again
    };
    const Case cases[] = {
        {"results", ".qls", Step::AskOverwrite, "results.qls"},  // the fault: it was replaced unasked
        {"results.qls", ".qls", Step::AskOverwrite, "results.qls"},
        {"order", ".qld", Step::AskOverwrite, "order.qld"},
        {"new", ".qls", Step::Save, "new.qls"},
        {"new.txt", ".qls", Step::Save, "new.txt"},                  // a name with an extension stays
        {"my.profile", ".qlp", Step::AskOverwrite, "my.profile"},
        {"notes", "", Step::AskOverwrite, "notes"},                   // no default extension
        {"notes", ".qld", Step::Save, "notes.qld"},
        {"dangling", ".qls", Step::AskOverwrite, "dangling.qls"},     // a link is there, even broken
        {"*.qld", ".qld", Step::ChooseAgain, ""},                     // the proposed pattern
        {"order?.qld", ".qld", Step::ChooseAgain, ""},
        {"folder", ".qlp", Step::ChooseAgain, ""},                    // folder.qlp is a folder
        {"", ".qls", Step::ChooseAgain, ""},
    };
    for (const Case& c : cases) {
        const std::string typed = c.typed.empty() ? dir.file("") : dir.file(c.typed);
        const SaveTarget target = DecideSaveTarget(typed, c.extension);
        EXPECT_EQ(static_cast<int>(target.step), static_cast<int>(c.step)) << c.typed;
        if (c.step != Step::ChooseAgain) {
            EXPECT_EQ(target.path, dir.file(c.path)) << c.typed;
        }
    }
}
