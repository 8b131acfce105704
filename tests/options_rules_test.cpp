// The options dialog without its window: the dependent states, the check of
// the values before they are saved, and dialog values -> stored values ->
// compile settings and options record, against the real persistence.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string_view>

#include "archive/presentation.h"
#include "compiler/options_rules.h"
#include "model/options_record.h"
#include "support/test_support.h"

using namespace quillora;
using namespace quillora::test;

namespace {

const std::string kPage = "/home/ann/site/index.htm";

// Starts from the initial dialog values and applies each change through its saved control's own
// rules, so linked controls update the way the dialog would (selecting one radio clears its
// siblings). The test fails, naming the control, if the name has no saved control or the control
// refuses the text.
DialogValues With(std::initializer_list<std::pair<const char*, const char*>> changes) {
    auto values = InitialDialogValues();
    for (const auto& [name, text] : changes) {
        const auto* control = FindSavedControl(name);
        EXPECT_TRUE(control && ApplyControlValue(values, *control, text)) << name;
    }
    return values;
}

// The key field is enabled only while feedback encryption is checked. The width and height fields
// are enabled only while fixed size or start size is the selected placement.
TEST(OptionsRules, DependentStates) {
    struct Case {
        const char* what;
        DialogValues values;
        bool keyEnabled, sizeEnabled;
    };
    // In "maximised after fixed", selecting rbMax clears rbFix, so the size fields turn off again.
    const Case cases[] = {
        {"initial", InitialDialogValues(), false, false},
        {"encrypt on", With({{"cbEncryptFeedback", "cbChecked"}}), true, false},
        {"fixed size", With({{"rbFix", "True"}}), false, true},
        {"start size", With({{"rbStartAt", "True"}}), false, true},
        {"maximised after fixed", With({{"rbFix", "True"}, {"rbMax", "True"}}), false, false},
        {"kiosk", With({{"rbClean", "True"}}), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncryptionKeyEnabled(c.values), c.keyEnabled) << c.what;
        EXPECT_EQ(SizeFieldsEnabled(c.values), c.sizeEnabled) << c.what;
    }
    // Selecting "maximised" keeps the texts of the disabled size fields.
    auto sized = With({{"rbFix", "True"}, {"Wide", "640"}, {"High", "480"}, {"rbMax", "True"}});
    EXPECT_EQ(sized["Wide"], "640");
    EXPECT_EQ(sized["High"], "480");
}

TEST(OptionsRules, CoolBarOffTakesTheAddressBarAlongButNotBack) {
    auto values = InitialDialogValues();
    // Turning the cool bar off unchecks the address bar with it. Turning it back on leaves the
    // address bar as it was.
    CoolBarToggled(values, false);
    EXPECT_EQ(values["cbCoolBar"], "cbUnchecked");
    EXPECT_EQ(values["cbAdBar"], "cbUnchecked");
    CoolBarToggled(values, true);
    EXPECT_EQ(values["cbCoolBar"], "cbChecked");
    EXPECT_EQ(values["cbAdBar"], "cbUnchecked");
}

TEST(OptionsRules, KeyIsCutAt56Characters) {
    // The cut keeps the first 56 characters and leaves a shorter key untouched.
    EXPECT_EQ(LimitEncryptionKey(std::string(60, 'k')), std::string(56, 'k'));
    EXPECT_EQ(LimitEncryptionKey("short"), "short");
    // Characters, not bytes: 57 Chinese characters (3 bytes each) give 56.
    std::string chinese;
    // Each repetition adds one 3-byte character: 57 give 171 bytes, and the cut keeps 56
    // characters, which is 168 bytes.
    for (int i = 0; i < 57; ++i) chinese += "密";
    EXPECT_EQ(LimitEncryptionKey(chinese).size(), 56u * 3);
}

// The cipher counts bytes: a key of 56 Chinese characters (168 bytes) fits
// the field but no cipher, and encryption without a key enciphers nothing.
TEST(OptionsRules, FeedbackKeyIsCheckedInBytes) {
    // Repeats text n times, to build keys of a known byte length.
    const auto times = [](const std::string& text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += text;
        return out;
    };
    struct Case {
        const char* what;
        const char* encrypt;
        std::string key;
        const char* reasonHas;  // nullptr: the key is fine
    };
    // An over-long key is refused even with encryption off, as the "off, 56 Chinese characters"
    // case shows. An empty key is refused only while encryption is on.
    const Case cases[] = {
        {"off, no key", "cbUnchecked", "", nullptr},
        {"on, short key", "cbChecked", "secret", nullptr},
        {"on, 56 ASCII bytes", "cbChecked", std::string(56, 'k'), nullptr},
        {"on, 18 Chinese characters (54 bytes)", "cbChecked", times("密", 18), nullptr},
        {"on, 57 ASCII bytes", "cbChecked", std::string(57, 'k'), "57 bytes"},
        {"on, 19 Chinese characters (57 bytes)", "cbChecked", times("密", 19), "57 bytes"},
        {"on, 56 Chinese characters (168 bytes)", "cbChecked", times("密", 56), "168 bytes"},
        {"off, 56 Chinese characters", "cbUnchecked", times("密", 56), "168 bytes"},
        {"on, empty key", "cbChecked", "", "empty"},
    };
    for (const auto& c : cases) {
        // The checkbox is applied through the control's rules, and the key is then written
        // straight into the values, so no length cut applies to it.
        auto values = With({{"cbEncryptFeedback", c.encrypt}});
        values["ebEncryptionKey"] = c.key;
        const auto problem = CheckEncryptionKey(values);
        // The check on the dialog values and the check on the bare flag and key must give the same
        // reason text, or empty text when nothing is wrong.
        EXPECT_EQ(EncryptionKeyProblem(std::string(c.encrypt) == "cbChecked", c.key),
                  problem ? problem->reason : std::string())
            << c.what;
        if (!c.reasonHas) {
            EXPECT_FALSE(problem) << c.what << ": " << problem->Message();
            continue;
        }
        ASSERT_TRUE(problem) << c.what;
        // Each refusal points at the key field and gives the measured length next to the allowed
        // range.
        EXPECT_EQ(problem->control, "ebEncryptionKey") << c.what;
        EXPECT_NE(problem->reason.find(c.reasonHas), std::string::npos) << c.what << ": " << problem->reason;
        EXPECT_NE(problem->reason.find("1 to 56 bytes"), std::string::npos) << c.what << ": " << problem->reason;
    }
}

TEST(OptionsRules, TabsAndTheirHelpPages) {
    // Six tabs, indexed 0 to 5. HelpPageOfTab returns empty text for any index outside that range,
    // whether past the end or negative.
    ASSERT_EQ(OptionsTabs().size(), 6u);
    EXPECT_EQ(HelpPageOfTab(0), "general.htm");
    EXPECT_EQ(HelpPageOfTab(4), "feedback.htm");
    EXPECT_EQ(HelpPageOfTab(5), "director.htm");
    EXPECT_EQ(HelpPageOfTab(6), "");
    EXPECT_EQ(HelpPageOfTab(-1), "");
    // Each tab's mnemonic takes the keyboard to that tab alone.
    std::set<char> letters;
    // Each caption marks its mnemonic with "_" before the letter. The set insert fails when two
    // tabs share a letter.
    for (const auto& tab : OptionsTabs()) {
        const auto at = std::string_view(tab.caption).find('_');
        ASSERT_NE(at, std::string_view::npos) << tab.caption;
        EXPECT_TRUE(letters.insert(tab.caption[at + 1]).second) << tab.caption;
    }
}

TEST(OptionsRules, CheckNamesTheWrongFieldAndWhy) {
    TempDir dir;
    // The folder is made read-only. If writing is still allowed, because the process ignores file
    // modes, the read-only case expects no problem.
    std::filesystem::create_directories(dir.path() / "locked");
    ::chmod(dir.file("locked").c_str(), 0555);
    const bool rootIgnoresModes = ::access(dir.file("locked").c_str(), W_OK) == 0;
    // An icon of exactly 766 bytes passes. The 2238-byte one is refused with a reason that names
    // 766 bytes.
    writeFile(dir.file("good.ico"), std::vector<std::uint8_t>(766, 1));
    writeFile(dir.file("big.ico"), std::vector<std::uint8_t>(2238, 1));
    writeFile(dir.file("pic.bmp"), std::string("BM picture"));
    writeFile(dir.file("text.bmp"), std::string("no picture"));
    // Translation files at and just over what the viewer reads (sparse).
    writeFile(dir.file("full.qlx"), std::string("[Menu]\n"));
    // resize_file makes sparse files: one exactly at kMaxTranslationFile, and one at 5 MiB, past
    // it.
    std::filesystem::resize_file(dir.file("full.qlx"), kMaxTranslationFile);
    writeFile(dir.file("huge.qlx"), std::string("[Menu]\n"));
    std::filesystem::resize_file(dir.file("huge.qlx"), 5u << 20);
    // The picture callback handed to the check accepts pic.bmp alone, so text.bmp is refused both
    // as splash screen and as logo.
    const auto readable = [&](const std::string& path) { return path == dir.file("pic.bmp"); };
    const std::string good = dir.file("out.run"), missing = dir.file("nowhere/out.run"),
                      locked = dir.file("locked/out.run");

    struct Case {
        const char* what;
        DialogValues values;
        const char* wrongControl;  // nullptr: no problem
        const char* reasonHas;
    };
    // In "letters while not used", maximised is selected, so the disabled width field is not
    // checked and its letters cause no problem.
    const Case cases[] = {
        {"initial values", InitialDialogValues(), nullptr, ""},
        {"good output", With({{"ebOutputFile", good.c_str()}}), nullptr, ""},
        {"missing folder", With({{"ebOutputFile", missing.c_str()}}), "ebOutputFile", "does not exist"},
        {"read-only folder", With({{"ebOutputFile", locked.c_str()}}), rootIgnoresModes ? nullptr : "ebOutputFile",
         "read-only"},
        {"output is a folder", With({{"ebOutputFile", dir.file("locked").c_str()}}), "ebOutputFile", "not a file"},
        {"766-byte icon", With({{"ebIcon", dir.file("good.ico").c_str()}}), nullptr, ""},
        {"256-colour icon", With({{"ebIcon", dir.file("big.ico").c_str()}}), "ebIcon", "766 bytes"},
        {"missing icon", With({{"ebIcon", dir.file("none.ico").c_str()}}), "ebIcon", "cannot be read"},
        {"picture splash", With({{"ebSplashScreen", dir.file("pic.bmp").c_str()}}), nullptr, ""},
        {"text splash", With({{"ebSplashScreen", dir.file("text.bmp").c_str()}}), "ebSplashScreen", "picture"},
        {"text logo", With({{"ebLogo", dir.file("text.bmp").c_str()}}), "ebLogo", "picture"},
        {"width of letters", With({{"rbFix", "True"}, {"Wide", "wide"}, {"High", "400"}}), "Wide", "whole number"},
        {"empty height", With({{"rbStartAt", "True"}, {"Wide", "500"}, {"High", ""}}), "High", "whole number"},
        {"letters while not used", With({{"rbMax", "True"}, {"Wide", "wide"}}), nullptr, ""},
        {"good size", With({{"rbFix", "True"}, {"Wide", "640"}, {"High", "480"}}), nullptr, ""},
        {"translation file at the limit", With({{"ebTranslationFile", dir.file("full.qlx").c_str()}}), nullptr, ""},
        {"translation file the viewer would ignore", With({{"ebTranslationFile", dir.file("huge.qlx").c_str()}}),
         "ebTranslationFile", "at most 4194304 bytes"},
        {"missing translation file", With({{"ebTranslationFile", dir.file("none.qlx").c_str()}}), "ebTranslationFile",
         "cannot be read"},
    };
    // Each bad case must give exactly one problem. It names the control, its reason holds the
    // expected words, and its message includes the control name.
    for (const auto& c : cases) {
        const auto problems = CheckDialogValues(c.values, readable);
        if (!c.wrongControl) {
            EXPECT_TRUE(problems.empty()) << c.what << ": " << (problems.empty() ? "" : problems[0].Message());
            continue;
        }
        ASSERT_EQ(problems.size(), 1u) << c.what;
        EXPECT_EQ(problems[0].control, c.wrongControl) << c.what;
        EXPECT_NE(problems[0].reason.find(c.reasonHas), std::string::npos) << c.what << ": " << problems[0].reason;
        EXPECT_NE(problems[0].Message().find(c.wrongControl), std::string::npos) << c.what;
    }
    ::chmod(dir.file("locked").c_str(), 0755);
}

// What the dialog's OK saves is what the compile reads back: the stored
// texts, the compile's own fields and the options record.
TEST(OptionsRules, DialogValuesToStoreToCompileSettings) {
    TempDir dir;
    RegistryStore store(dir.file("reg.db"));
    auto dialog = With({{"ebOutputFile", "/out/site.run"},
                        {"cbPrint", "cbUnchecked"},
                        {"rbFix", "True"},
                        {"Wide", "640"},
                        {"High", "480"},
                        {"cbCoolBar", "cbUnchecked"},
                        {"cbVscroll", "cbUnchecked"},
                        {"ebSecs", "3"},
                        {"cbEncryptFeedback", "cbChecked"},
                        {"ebEncryptionKey", "secret"},
                        {"ebTargetFrame", "main"}});
    // Applied after With, so the address bar is unchecked as well as the cool bar.
    CoolBarToggled(dialog, false);
    std::vector<std::string> dirs;
    // AddDirectory keeps the list sorted ignoring case: "/A/more" comes before "/b/extra". It
    // refuses "/a/MORE" because it differs from an entry only in case.
    AddDirectory(dirs, "/b/extra");
    AddDirectory(dirs, "/A/more");
    EXPECT_FALSE(AddDirectory(dirs, "/a/MORE"));
    // The hidden edit holds each folder followed by CR LF, in list order.
    dialog["ebHiddenDirs"] = HiddenDirsFromDirList(dirs);
    SaveOptions(store, kPage, dialog);

    EXPECT_EQ(store.readText(OptionsSectionKey(kPage), "cbPrint"), "cbUnchecked");
    EXPECT_EQ(store.readText(OptionsSectionKey(kPage), "rbFix"), "True");
    // Selecting rbFix cleared rbNormal, and the cleared state is saved too.
    EXPECT_EQ(store.readText(OptionsSectionKey(kPage), "rbNormal"), "False");
    EXPECT_EQ(store.readText(OptionsSectionKey(kPage), "ebHiddenDirs"), "/A/more\r\n/b/extra\r\n");

    const auto settings = LoadCompileSettings(store, kPage);
    EXPECT_EQ(settings.outputFile, "/out/site.run");
    EXPECT_EQ(settings.additionalDirectories, (std::vector<std::string>{"/A/more", "/b/extra"}));
    // ebSecs of 3 becomes 3000 milliseconds.
    EXPECT_EQ(settings.splashTimeMs, 3000u);
    // Saving gave the page an identifier, which the compile settings carry.
    ASSERT_TRUE(settings.identifier.has_value());
    const auto& o = settings.options;
    EXPECT_FALSE(o.PrintAllowed);
    // cbCopy was not changed, so it keeps its initial checked state.
    EXPECT_TRUE(o.CopyAllowed);
    EXPECT_TRUE(o.FixedSize);
    EXPECT_FALSE(o.WindowNormal);
    EXPECT_EQ(o.WindowWidth, 640);
    EXPECT_EQ(o.WindowHeight, 480);
    EXPECT_FALSE(o.ShowToolBar);
    // The address bar is off only because the cool bar was toggled off.
    EXPECT_FALSE(o.ShowAddressBar);
    // An unchecked cbVscroll means no scroll bars.
    EXPECT_TRUE(o.NoScrollBars);
    EXPECT_TRUE(o.EncryptFeedback);
    EXPECT_EQ(o.EncryptionKey, "secret");
    EXPECT_EQ(o.TargetFrame, "main");

    // The command line's way (reload, edit, save in one step) stores the same.
    TempDir other;
    RegistryStore cliStore(other.file("reg.db"));
    auto cliDialog = InitialDialogValues();
    // UpdateOptions reloads the page's stored values into the dialog, lets the callback edit them,
    // then saves them. The callback applies the same texts as the first dialog, so each saved
    // control must end with the same stored text in both stores.
    UpdateOptions(cliStore, kPage, cliDialog, [&](DialogValues& values) {
        for (const auto& [name, text] : dialog) ApplyControlValue(values, *FindSavedControl(name), text);
    });
    for (const auto& control : SavedControls())
        EXPECT_EQ(cliStore.readText(OptionsSectionKey(kPage), control.name),
                  store.readText(OptionsSectionKey(kPage), control.name))
            << control.name;
}

}  // namespace
