/*
 * Tests how compile options are kept per page: which dialog controls are saved, and how a page
 * path becomes a key in the store. They also cover how values are saved, reloaded, reset on pages
 * with nothing saved, and read into compile settings, and the identifier made on the first save.
 * Later tests run the built program through its command line and check that refused arguments
 * change nothing. They also check that two processes doing read-change-save updates at once lose
 * no change, and that reading commands do not wait for another process's open transaction.
 */
#include "compiler/options_store.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "archive/io/ascii.h"
#include "model/options_record.h"
#include "support/test_support.h"

using namespace quillora;
using quillora::test::TempDir;

namespace {

const std::string kPage = "/home/ann/site/index.htm";

// Each test gets a fresh store file in its own temporary folder.
class OptionsStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    RegistryStore store{dir.file("reg.db")};

    // The dialog argument plays the values left from the page shown before. ReloadOptions
    // overwrites them with what the page has saved, or resets them, and the result is returned.
    DialogValues reloaded(const std::string& page, DialogValues dialog = InitialDialogValues()) {
        ReloadOptions(store, page, dialog);
        return dialog;
    }
};

// The saved controls and the initial values must name the same set, with no control listed twice.
// Lookup ignores case and returns the control's own spelling. DirList is not a saved control; its
// folders are saved through ebHiddenDirs.
TEST(OptionsControls, EverySavedControlHasAnInitialValue) {
    std::set<std::string> saved, initial;
    for (const auto& c : SavedControls()) saved.insert(c.name);
    for (const auto& [name, value] : InitialDialogValues()) initial.insert(name);
    EXPECT_EQ(saved, initial);
    EXPECT_EQ(SavedControls().size(), saved.size());  // no control twice
    ASSERT_NE(FindSavedControl("CBCOPY"), nullptr);
    EXPECT_STREQ(FindSavedControl("CBCOPY")->name, "cbCopy");
    EXPECT_EQ(FindSavedControl("DirList"), nullptr);  // a list box is not saved
}

// Each "/"-separated level of the page path becomes one "\\"-separated key level under the fixed
// options root. Empty levels from doubled slashes are dropped.
TEST(OptionsControls, PagePathLevelsBecomeKeyLevels) {
    EXPECT_EQ(OptionsKey("/home/ann/site/index.htm"),
              "Software\\Darnwick\\Qv98\\CompileOptions\\home\\ann\\site\\index.htm");
    EXPECT_EQ(OptionsKey("//home//ann/x.htm"), "Software\\Darnwick\\Qv98\\CompileOptions\\home\\ann\\x.htm");
    EXPECT_EQ(OptionsSectionKey("/a.htm"), "Software\\Darnwick\\Qv98\\CompileOptions\\a.htm\\TfOptions");
    EXPECT_EQ(IdentifierKeyOf("/a.htm"), "Software\\Darnwick\\Qv98\\CompileOptions\\a.htm\\Guid");
    // Only "/" makes levels; a "\\" inside a name stays inside its level.
    EXPECT_EQ(OptionsKey("/k/a\\b.htm"), "Software\\Darnwick\\Qv98\\CompileOptions\\k\\a/b.htm");
    EXPECT_EQ(OptionsKey("/k\\/\\x\\\\y"), "Software\\Darnwick\\Qv98\\CompileOptions\\k/\\/x//y");
}

// On Linux these are different files, and so different pages with options
// and identities of their own.
TEST_F(OptionsStoreTest, PathsWithBackslashesKeepTheirOwnOptions) {
    // On Linux these four paths name different files: each backslash is a character of a name, not
    // a separator.
    const std::string pages[] = {"/k/a\\b.htm", "/k/a/b.htm", "/k\\a/b.htm", "/k\\a\\b.htm"};
    std::set<std::string> keys;
    std::set<PresentationId> ids;
    for (std::size_t i = 0; i < std::size(pages); ++i) {
        auto dialog = InitialDialogValues();
        dialog["ebSecs"] = std::to_string(i);
        ids.insert(SaveOptions(store, pages[i], dialog));
        // The keys are compared lower-cased, so they must differ in more than case.
        keys.insert(ToLowerAscii(OptionsKey(pages[i])));
    }
    EXPECT_EQ(keys.size(), std::size(pages));
    EXPECT_EQ(ids.size(), std::size(pages));
    // Each page was saved with ebSecs set to its own index, and it must reload that same index.
    for (std::size_t i = 0; i < std::size(pages); ++i)
        EXPECT_EQ(reloaded(pages[i]).at("ebSecs"), std::to_string(i)) << pages[i];
}

// SaveOptions writes one value per saved control, in SavedControls order, under the page's
// TfOptions section. Check boxes are stored as cbChecked or cbUnchecked, radios as True or False,
// and edits as their text.
TEST_F(OptionsStoreTest, InitialValuesSaveInTextFormsAndDialogOrder) {
    SaveOptions(store, kPage, InitialDialogValues());
    const std::string section = OptionsKey(kPage) + "\\TfOptions";
    ASSERT_TRUE(store.keyExists("Software\\Darnwick\\Qv98\\CompileOptions\\home\\ann\\site\\index.htm\\TfOptions"));
    const auto names = store.valueNames(section);
    ASSERT_EQ(names.size(), SavedControls().size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], SavedControls()[i].name);

    const std::pair<const char*, const char*> expected[] = {
        {"ebOutputFile", ""}, {"cbCopy", "cbChecked"}, {"cbSortSearch", "cbUnchecked"}, {"rbNormal", "True"},
        {"rbFix", "False"}, {"ebSecs", "5"}, {"ebHiddenDirs", ""}, {"ebEmailFrom", kPlaceholderSender},
    };
    for (const auto& [name, text] : expected) EXPECT_EQ(store.readText(section, name), text) << name;
}

TEST_F(OptionsStoreTest, SavedValuesReloadAndResetRulesHold) {
    auto dialog = InitialDialogValues();
    const std::pair<const char*, const char*> edits[] = {
        {"ebOutputFile", "/out/site"}, {"cbCopy", "cbUnchecked"}, {"cbSearch", "cbUnchecked"},
        {"rbFix", "True"},  // deselects rbNormal
        {"Wide", "640"}, {"ebSMTPServer", "mail.example.org"}, {"ebEncryptionKey", "k\xE5\xAF\x86"},
        {"cbVscroll", "cbUnchecked"}, {"cbEmbed", "cbGrayed"},
    };
    for (const auto& [name, text] : edits) ASSERT_TRUE(ApplyControlValue(dialog, *FindSavedControl(name), text));
    // Applying rbFix True already cleared rbNormal in the dialog values, before anything is saved.
    EXPECT_EQ(dialog["rbNormal"], "False");
    SaveOptions(store, kPage, dialog);

    // Showing the page again, from whatever another page left in the dialog.
    auto other = InitialDialogValues();
    other["ebSMTPServer"] = "left.over";
    other["ebOutputFile"] = "/left/over";
    // The reload replaces every saved control, so the texts the other page left in ebSMTPServer
    // and ebOutputFile do not survive.
    EXPECT_EQ(reloaded(kPage, other), dialog);

    // A second page without saved options: reset controls back to their
    // initial values, the others as the first page left them.
    const auto second = reloaded("/home/ann/other/index.htm", dialog);
    EXPECT_EQ(second.at("ebOutputFile"), "");
    EXPECT_EQ(second.at("cbCopy"), "cbChecked");
    EXPECT_EQ(second.at("rbNormal"), "True");
    EXPECT_EQ(second.at("rbFix"), "False");
    EXPECT_EQ(second.at("Wide"), "");
    EXPECT_EQ(second.at("cbEmbed"), "cbUnchecked");
    EXPECT_EQ(second.at("ebSMTPServer"), "mail.example.org");
    EXPECT_EQ(second.at("cbSearch"), "cbUnchecked");
    EXPECT_EQ(second.at("ebEncryptionKey"), "k\xE5\xAF\x86");
}

TEST_F(OptionsStoreTest, LoadSkipsUnusableValuesAndIgnoresCase) {
    const std::string section = OptionsSectionKey(kPage);
    // Both the value name and the check-box text are matched ignoring case, and the value loads as
    // the control's own spelling.
    store.writeText(section, "CBCOPY", "CBUNCHECKED");  // names and forms ignore case
    store.writeText(section, "cbPrint", "yes");        // not a check-box form: unchanged
    // A value stored as an integer is not text, so ebSecs keeps its initial 5.
    store.writeInteger(section, "ebSecs", 9);          // not a text: unchanged
    // rbFix is stored before its siblings, yet after the reload only rbFix holds True.
    // FillFromDialog then gives FixedSize and not WindowNormal.
    store.writeText(section, "rbFix", "True");         // saved before its siblings
    store.writeText(section, "rbNormal", "False");
    store.writeText(section, "rbMax", "False");
    store.writeText(section, "cbUnknown", "cbChecked");  // no such control: ignored
    const auto values = reloaded(kPage);
    EXPECT_EQ(values.at("cbCopy"), "cbUnchecked");
    EXPECT_EQ(values.at("cbPrint"), "cbChecked");
    EXPECT_EQ(values.at("ebSecs"), "5");
    EXPECT_EQ(values.at("rbFix"), "True");
    EXPECT_EQ(values.at("rbNormal"), "False");
    // A stored name with no saved control is not added to the values.
    EXPECT_EQ(values.count("cbUnknown"), 0u);
    const auto record = FillFromDialog(values);
    EXPECT_TRUE(record.FixedSize);
    EXPECT_FALSE(record.WindowNormal);
}

TEST_F(OptionsStoreTest, IdentifierIsMadeOnceOnFirstSave) {
    // Before the first save a page has no identifier.
    EXPECT_FALSE(ReadIdentifier(store, kPage));
    const auto id = SaveOptions(store, kPage, InitialDialogValues());
    EXPECT_EQ(ReadIdentifier(store, kPage), id);
    // The identifier's 16 bytes are stored as value Code under the page key's Guid level.
    EXPECT_EQ(store.readBytes(OptionsKey(kPage) + "\\Guid", "Code"), std::vector<std::uint8_t>(id.begin(), id.end()));
    // Version nibble 4 and variant bits 10 are the marks of a random GUID.
    EXPECT_EQ(id[7] >> 4, 4);  // a random GUID
    EXPECT_EQ(id[8] & 0xC0, 0x80);

    auto changed = InitialDialogValues();
    changed["ebSecs"] = "9";
    // Later saves of the same page keep and return the identifier it already has; a different page
    // gets a new one.
    EXPECT_EQ(SaveOptions(store, kPage, changed), id);
    EXPECT_EQ(ReadIdentifier(store, kPage), id);
    EXPECT_NE(SaveOptions(store, "/home/ann/b.htm", changed), id);

    // A damaged identifier (not 16 bytes) counts as none and is made anew.
    store.writeBytes(IdentifierKeyOf("/c.htm"), "Code", {1, 2, 3});
    EXPECT_FALSE(ReadIdentifier(store, "/c.htm"));
    const auto made = SaveOptions(store, "/c.htm", changed);
    EXPECT_EQ(ReadIdentifier(store, "/c.htm"), made);
}

TEST_F(OptionsStoreTest, AdditionalDirectoriesTravelInHiddenEdit) {
    // AddDirectory returns whether it added the folder. It keeps the list sorted ignoring case and
    // refuses a folder that differs from an entry only in case.
    std::vector<std::string> list;
    EXPECT_TRUE(AddDirectory(list, "/srv/zeta"));
    EXPECT_TRUE(AddDirectory(list, "/srv/Alpha"));
    EXPECT_FALSE(AddDirectory(list, "/SRV/ALPHA"));
    EXPECT_TRUE(AddDirectory(list, "/srv/beta"));
    EXPECT_EQ(list, (std::vector<std::string>{"/srv/Alpha", "/srv/beta", "/srv/zeta"}));

    auto dialog = InitialDialogValues();
    dialog["ebHiddenDirs"] = HiddenDirsFromDirList({"/srv/Alpha", "/srv/beta"});
    SaveOptions(store, kPage, dialog);
    // The hidden edit holds each folder followed by CR LF.
    EXPECT_EQ(store.readText(OptionsSectionKey(kPage), "ebHiddenDirs"), "/srv/Alpha\r\n/srv/beta\r\n");
    const auto settings = LoadCompileSettings(store, kPage);
    EXPECT_EQ(settings.additionalDirectories, (std::vector<std::string>{"/srv/Alpha", "/srv/beta"}));
    // Lines in any order or line-end style come back sorted, blank lines dropped.
    EXPECT_EQ(DirListFromHiddenDirs("/b\n\r\n/A\r/c"), (std::vector<std::string>{"/A", "/b", "/c"}));
}

TEST_F(OptionsStoreTest, CompileSettingsComeFromSavedValues) {
    auto dialog = InitialDialogValues();
    dialog["ebOutputFile"] = "/out/show";
    dialog["ebIcon"] = "/art/app.ico";
    dialog["cbEmbed"] = "cbChecked";
    dialog["ebSMTPServer"] = "smtp.example.org:2525";
    dialog["ebSplashScreen"] = "/home/ann/site/splash.bmp";
    dialog["ebLogo"] = "/home/ann/site/logo.bmp";
    dialog["ebSecs"] = "3";
    dialog["ebTranslationFile"] = "/x/zh.qlx";
    dialog["cbVscroll"] = "cbUnchecked";
    dialog["ebTargetFrame"] = "main";
    // SaveOptions returns the page's identifier, which the loaded settings must carry.
    const auto id = SaveOptions(store, kPage, dialog);

    const auto s = LoadCompileSettings(store, kPage);
    EXPECT_EQ(s.outputFile, "/out/show");
    EXPECT_EQ(s.iconFile, "/art/app.ico");
    EXPECT_TRUE(s.embedFonts);
    EXPECT_EQ(s.smtpServer, "smtp.example.org:2525");
    EXPECT_EQ(s.splashFile, "/home/ann/site/splash.bmp");
    EXPECT_EQ(s.logoFile, "/home/ann/site/logo.bmp");
    // ebSecs is whole seconds, turned into milliseconds: 3 gives 3000.
    EXPECT_EQ(s.splashTimeMs, 3000u);
    EXPECT_EQ(s.translationFile, "/x/zh.qlx");
    EXPECT_TRUE(s.options.NoScrollBars);
    EXPECT_EQ(s.options.TargetFrame, "main");
    // The options record in the settings is exactly what FillFromDialog makes from the same
    // values.
    EXPECT_EQ(s.options, FillFromDialog(dialog));
    EXPECT_EQ(s.identifier, id);

    // A page never saved: initial values, no identifier.
    const auto fresh = LoadCompileSettings(store, "/elsewhere/index.htm");
    EXPECT_EQ(fresh.outputFile, "");
    EXPECT_EQ(fresh.splashTimeMs, 5000u);
    EXPECT_FALSE(fresh.identifier);
    EXPECT_EQ(fresh.options, FillFromDialog(InitialDialogValues()));
}

TEST(OptionsControls, SplashTimeReadsWholeSeconds) {
    // A whole decimal number of seconds, "+7" included, is multiplied by 1000, and a negative one
    // gives 0. 99999999 seconds is too large for 32 bits once in milliseconds and is capped at
    // UINT32_MAX. Empty text, letters, a fraction, or a number too large to read (99999999999)
    // give 1000.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"5", 5000}, {"", 1000}, {"abc", 1000}, {"2.5", 1000}, {"+7", 7000},
        {"0", 0}, {"-3", 0}, {"99999999", UINT32_MAX}, {"99999999999", 1000},
    };
    for (const auto& [text, ms] : cases) EXPECT_EQ(SplashTimeMs(text), ms) << text;
}

TEST_F(OptionsStoreTest, LastOpenedPage) {
    // Before anything is written there is no last opened page.
    EXPECT_FALSE(ReadLastOpenedPage(store));
    WriteLastOpenedPage(store, kPage);
    // The last opened page is stored as value Name under OpenFile, below the same options root as
    // the pages.
    EXPECT_EQ(store.readText("Software\\Darnwick\\Qv98\\CompileOptions\\OpenFile", "Name"), kPage);
    EXPECT_EQ(ReadLastOpenedPage(store), kPage);
}

TEST(OptionsCommandLine, SetAndShowOptionsThroughTheProgram) {
    TempDir dir;
    // Runs the built program against the temporary store, from inside the temporary folder, so
    // relative paths resolve there.
    const std::string env = "cd '" + dir.path().string() + "' && QUILLORA_STORE='" + dir.file("reg.db") + "' '" +
                            quillora::test::quilloraBinary() + "' ";
    const std::string page = dir.file("site/index.htm");

    // A relative page is made absolute: the show below names it in full.
    auto set = quillora::test::runCommand(env + "--set-options site/./index.htm cbPrint=cbUnchecked rbMax=True "
                                                "ebSecs=2 ebOutputFile=out/show 'DirList+=/srv/b' 'DirList+=/srv/A'");
    ASSERT_EQ(set.status, 0) << set.output;

    auto show = quillora::test::runCommand(env + "--show-options '" + page + "'");
    ASSERT_EQ(show.status, 0) << show.output;
    // --show-options prints one name=value line per saved control, with CR and LF in a value
    // written as \r and \n. The folders come out sorted.
    for (const std::string& line : std::vector<std::string>{"cbPrint=cbUnchecked", "cbCopy=cbChecked", "rbMax=True", "rbNormal=False",
                                   "ebSecs=2", "ebOutputFile=" + dir.file("out/show"),
                                   "ebHiddenDirs=/srv/A\\r\\n/srv/b\\r\\n"})
        EXPECT_NE(show.output.find(line + "\n"), std::string::npos) << line << "\n" << show.output;
    std::size_t lines = 0;
    for (char c : show.output) lines += c == '\n';
    EXPECT_EQ(lines, SavedControls().size());

    {
        RegistryStore store(dir.file("reg.db"));
        // The store is opened in its own block, so it is closed again before the next program
        // runs.
        EXPECT_TRUE(ReadIdentifier(store, page));
    }

    // Refused arguments leave the saved options as they were.
    for (const char* bad : {"cbNoSuch=cbChecked", "cbCopy=on", "rbFix=yes", "noequals"}) {
        auto refused = quillora::test::runCommand(env + "--set-options site/index.htm ebSecs=7 " + bad);
        EXPECT_NE(refused.status, 0) << bad;
        EXPECT_FALSE(refused.output.empty()) << bad;
    }
    // The refusal names the unknown control.
    EXPECT_NE(quillora::test::runCommand(env + "--set-options site/index.htm cbNoSuch=1").output.find("cbNoSuch"),
              std::string::npos);
    show = quillora::test::runCommand(env + "--show-options site/index.htm");
    EXPECT_NE(show.output.find("ebSecs=2\n"), std::string::npos) << show.output;
}

// The feedback key in bytes, the way the cipher counts, wherever the program
// takes it: --set-options refuses it, and a key saved before (by an older
// program) is refused by --compile, which then writes nothing.
TEST(OptionsCommandLine, FeedbackKeyTheCipherCannotTakeIsRefused) {
    TempDir dir;
    const std::string program =
        "QUILLORA_STORE='" + dir.file("reg.db") + "' '" + quillora::test::quilloraBinary() + "' ";
    const std::string page = dir.file("site/index.htm");
    quillora::test::writeFile(page, "<title>home</title>");
    const std::string output = dir.file("out.run");
    std::string chinese56, chinese18;
    for (int i = 0; i < 56; ++i) chinese56 += "密";
    for (int i = 0; i < 18; ++i) chinese18 += "密";

    struct Case {
        const char* what;
        std::string encrypt, key;
        const char* says;
    };
    const Case refused[] = {
        {"56 Chinese characters", "cbChecked", chinese56, "168 bytes"},
        {"57 ASCII characters", "cbChecked", std::string(57, 'k'), "57 bytes"},
        {"encryption on without a key", "cbChecked", "", "empty"},
    };
    for (const auto& c : refused) {
        // --set-options refuses the key before anything is saved, naming the field, the measured
        // length and the allowed range.
        const auto set = quillora::test::runCommand(program + "--set-options '" + page + "' ebOutputFile='" + output +
                                                    "' cbEncryptFeedback=" + c.encrypt + " 'ebEncryptionKey=" + c.key + "'");
        EXPECT_NE(set.status, 0) << c.what;
        EXPECT_NE(set.output.find("ebEncryptionKey"), std::string::npos) << c.what << ": " << set.output;
        EXPECT_NE(set.output.find(c.says), std::string::npos) << c.what << ": " << set.output;
        EXPECT_NE(set.output.find("1 to 56 bytes"), std::string::npos) << c.what << ": " << set.output;

        {
            RegistryStore store(dir.file("reg.db"));
            auto dialog = InitialDialogValues();
            dialog["ebOutputFile"] = output;
            dialog["cbEncryptFeedback"] = c.encrypt;
            dialog["ebEncryptionKey"] = c.key;
            SaveOptions(store, page, dialog);
        }
        // The compile checks the key it loads, exits with status 1 and writes no output file.
        const auto compiled = quillora::test::runCommand(program + "--compile '" + page + "' --quiet");
        EXPECT_EQ(compiled.status, 1) << c.what << ": " << compiled.output;
        EXPECT_NE(compiled.output.find("ebEncryptionKey"), std::string::npos) << c.what << ": " << compiled.output;
        EXPECT_NE(compiled.output.find(c.says), std::string::npos) << c.what << ": " << compiled.output;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.what;
    }

    // 18 Chinese characters are 54 bytes: a key the cipher takes.
    const auto set = quillora::test::runCommand(program + "--set-options '" + page +
                                                "' cbEncryptFeedback=cbChecked 'ebEncryptionKey=" + chinese18 + "'");
    EXPECT_EQ(set.status, 0) << set.output;
    const auto compiled = quillora::test::runCommand(program + "--compile '" + page + "' --quiet");
    EXPECT_EQ(compiled.status, 0) << compiled.output;
    EXPECT_TRUE(std::filesystem::exists(output));
}

}  // namespace

namespace {

// Two running programs writing the same store at once: every write lands,
// none fails with a locked database.
TEST(OptionsCommandLine, TwoProgramsShareTheStore) {
    TempDir dir;
    const std::string program = "QUILLORA_STORE='" + dir.file("reg.db") + "' '" + quillora::test::quilloraBinary() + "'";
    // Eight runs in a row for one page, each saving its loop number as ebSecs. A failed run prints
    // FAILED rather than stopping the loop.
    auto loop = [&](const std::string& page) {
        return "(for i in 1 2 3 4 5 6 7 8; do " + program + " --set-options " + page +
               " ebSecs=$i || echo FAILED; done)";
    };
    // The loop for one page runs in the background while the loop for the other page runs, so both
    // programs write the store at the same time.
    const auto both = quillora::test::runCommand(loop("/p/one.htm") + " & " + loop("/p/two.htm") + "; wait");
    EXPECT_EQ(both.output.find("FAILED"), std::string::npos) << both.output;

    RegistryStore store(dir.file("reg.db"));
    for (const char* page : {"/p/one.htm", "/p/two.htm"}) {
        // Each page must end with the value of its last run, 8, and with an identifier.
        EXPECT_EQ(store.readText(OptionsSectionKey(page), "ebSecs"), "8") << page;
        EXPECT_TRUE(ReadIdentifier(store, page)) << page;
    }
}

}  // namespace

namespace {

// Two programs changing the options of one page at once, each as the
// command line does it (open the store, read, change, save): both add to the
// list of additional folders and set the SMTP server. No change is lost.
TEST(OptionsConcurrency, TwoProgramsUpdatingOnePageLoseNothing) {
    TempDir dir;
    const std::string storePath = dir.file("reg.db");
    const std::string page = "/p/index.htm";
    { RegistryStore create(storePath); }
    constexpr int kRounds = 200;

    std::vector<pid_t> children;
    // Each child runs 200 rounds. Every round opens a new store, reads the page, adds one folder
    // no other round adds, sets the SMTP server, and saves.
    for (const char* who : {"a", "b"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            try {
                for (int i = 0; i < kRounds; ++i) {
                    RegistryStore store(storePath);
                    auto dialog = InitialDialogValues();
                    UpdateOptions(store, page, dialog, [&](DialogValues& values) {
                        auto list = DirListFromHiddenDirs(values["ebHiddenDirs"]);
                        AddDirectory(list, "/srv/" + std::string(who) + "/" + std::to_string(i));
                        values["ebHiddenDirs"] = HiddenDirsFromDirList(list);
                        values["ebSMTPServer"] = std::string(who) + std::to_string(i);
                    });
                }
            } catch (...) {
                // Any exception makes the child exit with status 1, which the parent reports.
                status = 1;
            }
            ::_exit(status);  // no test-framework teardown in the child
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        // The parent waits for both children and requires each one to have exited normally with
        // status 0.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }

    RegistryStore store(storePath);
    const auto settings = LoadCompileSettings(store, page);
    // 400 folders means no round's save overwrote a folder another round added. The SMTP server
    // holds the final round of whichever child saved last.
    EXPECT_EQ(settings.additionalDirectories.size(), 2u * kRounds);
    const std::string last = settings.smtpServer;
    EXPECT_TRUE(last == "a" + std::to_string(kRounds - 1) || last == "b" + std::to_string(kRounds - 1)) << last;
    EXPECT_TRUE(settings.identifier);
}

// --show-options and --compile only read the options of a page that has
// them: another program holding the store's write lock does not hold them up.
TEST(OptionsCommandLine, ReadingCommandsDoNotWaitForAWriter) {
    TempDir dir;
    const std::string storePath = dir.file("reg.db");
    const std::string program = "QUILLORA_STORE='" + storePath + "' '" + quillora::test::quilloraBinary() + "'";
    const std::string page = dir.file("site/index.htm");
    quillora::test::writeFile(page, std::string("<title>t</title>"));
    // Saves ebSecs=4 before the writer below opens its transaction.
    auto set = quillora::test::runCommand(program + " --set-options '" + page + "' ebSecs=4");
    ASSERT_EQ(set.status, 0) << set.output;

    RegistryStore writer(storePath);
    // The writer keeps a transaction open with ebSecs changed to 9. While it is open,
    // --show-options must still read the committed 4 and --compile must succeed.
    writer.transaction([&] {
        writer.writeText(OptionsSectionKey(page), "ebSecs", "9");
        const auto show = quillora::test::runCommand(program + " --show-options '" + page + "'");
        EXPECT_EQ(show.status, 0) << show.output;
        EXPECT_NE(show.output.find("ebSecs=4\n"), std::string::npos) << show.output;
        const auto compiled =
            quillora::test::runCommand(program + " --compile '" + page + "' --output '" + dir.file("out.bin") + "'");
        EXPECT_EQ(compiled.status, 0) << compiled.output;
    });
}

}  // namespace
