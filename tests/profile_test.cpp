/*
 * Tests the options profile file and its import and export, using a fresh store file per test. The
 * file layout the tests build and check is a 16-byte identifier, a 32-bit little-endian pair
 * count, each pair as a length-prefixed name and text, and a trailing 4-byte reserved field.
 * SaveOptions stores a page's options and returns its identifier, ExportProfile writes them to a
 * file, and ImportProfile decodes a file and merges it into another page's options section.
 * ReachOf and ReachLines summarise which imported options point outside the presentation, and the
 * command-line tests run the program binary against a temporary store.
 */
#include "compiler/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "compiler/options_store.h"
#include "model/options_record.h"
#include "support/test_support.h"

using namespace quillora;
using quillora::test::readFile;
using quillora::test::TempDir;
using quillora::test::writeFile;

namespace {

// The two pages differ, so an import lands in a separate options section from the one that was
// exported.
const std::string kExporter = "/home/ann/site/index.htm";
const std::string kImporter = "/home/bob/copy/start.htm";

// Each test gets its own temporary folder and a store file inside it, so no test sees another's
// options.
class ProfileTest : public ::testing::Test {
protected:
    TempDir dir;
    // This member is declared after dir and so is built after it; dir.file() needs the folder to
    // exist first.
    RegistryStore store{dir.file("reg.db")};

    // Lists the page's options as name and text pairs in the store's enumeration order, so
    // comparing two results checks order as well as content. A value that can't be read as text
    // shows as "?" instead of being dropped.
    std::vector<std::pair<std::string, std::string>> optionsOf(const std::string& page) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& name : store.valueNames(OptionsSectionKey(page)))
            out.emplace_back(name, store.readText(OptionsSectionKey(page), name).value_or("?"));
        return out;
    }
};

// Encodes the value as four little-endian bytes in two's complement, so I32(258) gives 02 01 00 00
// and I32(-5) gives FB FF FF FF.
std::vector<std::uint8_t> I32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 24)};
}

std::vector<std::uint8_t> Cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Builds a length-prefixed text, so Text("EBSECS") gives 06 00 00 00 followed by the six letters,
// ten bytes in all.
std::vector<std::uint8_t> Text(const std::string& s) { return Cat({I32(static_cast<std::int32_t>(s.size())), {s.begin(), s.end()}}); }

TEST_F(ProfileTest, ExportImportCarriesOptionsAndIdentifier) {
    auto dialog = InitialDialogValues();
    dialog["ebSMTPServer"] = "mail.example.org";
    dialog["ebOutputFile"] = "";  // empty texts travel as length 0
    // The returned identifier is what the exported file must begin with.
    const auto id = SaveOptions(store, kExporter, dialog);
    const std::string file = dir.file("site.qlp");
    ExportProfile(store, kExporter, file);

    // 24 bytes plus, per pair, 8 bytes and the lengths of name and text.
    const auto bytes = readFile(file);
    // This covers the identifier, the count and the reserved field, 16 + 4 + 4. For example, one
    // pair "ebSecs"/"3" would add 8 + 6 + 1, giving 39 bytes.
    std::size_t expectedSize = 24;
    for (const auto& [name, text] : optionsOf(kExporter)) expectedSize += 8 + name.size() + text.size();
    EXPECT_EQ(bytes.size(), expectedSize);
    EXPECT_TRUE(std::equal(id.begin(), id.end(), bytes.begin()));
    // Bytes 16 to 19 hold the pair count, which must equal the number of saved controls, so export
    // writes one pair per control.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 16, bytes.begin() + 20),
              I32(static_cast<std::int32_t>(SavedControls().size())));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 4, bytes.end()), I32(0));

    // Into a page without saved options: it gets the exporter's options and identity.
    ImportProfile(store, kImporter, file);
    // The importing page had no options, so it must match the exporter's entries exactly and in
    // the same order.
    EXPECT_EQ(optionsOf(kImporter), optionsOf(kExporter));
    EXPECT_EQ(ReadIdentifier(store, kImporter), id);
    EXPECT_EQ(LoadCompileSettings(store, kImporter).smtpServer, "mail.example.org");

    // Export then import on the same page changes nothing.
    const auto before = optionsOf(kExporter);
    ImportProfile(store, kExporter, file);
    EXPECT_EQ(optionsOf(kExporter), before);
    EXPECT_EQ(ReadIdentifier(store, kExporter), id);
}

TEST_F(ProfileTest, ImportReplacesNamedValuesOnly) {
    auto dialog = InitialDialogValues();
    dialog["ebSecs"] = "8";
    const auto oldId = SaveOptions(store, kImporter, dialog);
    const PresentationId zeros{};  // stored as it comes, untested
    const auto file = dir.file("small.qlp");
    // Holds a zero identifier, two pairs and the reserved field. The name EBSECS differs from the
    // stored ebSecs only in capitals.
    writeFile(file, Cat({{zeros.begin(), zeros.end()}, I32(2), Text("EBSECS"), Text("3"), Text("cbMadeUp"),
                         Text("x"), I32(0)}));
    ImportProfile(store, kImporter, file);
    EXPECT_EQ(ReadIdentifier(store, kImporter), zeros);
    EXPECT_NE(oldId, zeros);
    const auto section = OptionsSectionKey(kImporter);
    // The value is read back under the stored name, so the import matched EBSECS
    // case-insensitively and replaced the existing value instead of adding a new one.
    EXPECT_EQ(store.readText(section, "ebSecs"), "3");
    EXPECT_EQ(store.readText(section, "cbMadeUp"), "x");
    // cbCopy is not named in the file, so it keeps the value SaveOptions stored.
    EXPECT_EQ(store.readText(section, "cbCopy"), "cbChecked");
    // Only cbMadeUp adds an entry; the count rules out a second ebSecs entry.
    EXPECT_EQ(store.valueNames(section).size(), SavedControls().size() + 1);
}

// A count of zero still creates the page's options key, so HasSavedOptions turns true while the
// key holds no values.
TEST_F(ProfileTest, EmptyProfileMakesEmptyOptionsKey) {
    const PresentationId id{9, 8, 7};
    const auto file = dir.file("empty.qlp");
    writeFile(file, Cat({{id.begin(), id.end()}, I32(0), I32(0)}));
    EXPECT_FALSE(HasSavedOptions(store, kImporter));
    ImportProfile(store, kImporter, file);
    EXPECT_TRUE(HasSavedOptions(store, kImporter));
    EXPECT_TRUE(store.valueNames(OptionsSectionKey(kImporter)).empty());
    EXPECT_EQ(ReadIdentifier(store, kImporter), id);
}

// The bytes are a 16-byte identifier, a count of 1, a name length of -5 and a text length of -1,
// with no reserved field. The negative lengths decode as empty strings, and a count of -3 yields
// no pairs.
TEST(ProfileFormat, NegativeLengthsAndCountsReadAsNothing) {
    std::vector<std::uint8_t> bytes(16, 0xAB);
    const auto withNegatives = Cat({bytes, I32(1), I32(-5), I32(-1)});
    const auto p = DecodeProfile(withNegatives, "neg.qlp");
    ASSERT_EQ(p.values.size(), 1u);
    EXPECT_EQ(p.values[0], std::make_pair(std::string(), std::string()));
    EXPECT_TRUE(DecodeProfile(Cat({bytes, I32(-3)}), "neg.qlp").values.empty());

    Profile round;
    round.identifier[0] = 1;
    // The two-argument string constructor keeps the embedded NUL and the 0xFF byte. An empty name
    // and an empty text must also survive encoding.
    round.values = {{"a", ""}, {"", "b"}, {"name", std::string("\0\xFF", 2)}};
    EXPECT_EQ(DecodeProfile(EncodeProfile(round), "r.qlp"), round);
}

TEST_F(ProfileTest, DamagedProfilesFailClearlyAndChangeNothing) {
    SaveOptions(store, kImporter, InitialDialogValues());
    const auto idBefore = ReadIdentifier(store, kImporter);
    const auto optionsBefore = optionsOf(kImporter);

    Profile good;
    good.identifier.fill(0x11);
    good.values = {{"ebSecs", "9"}, {"cbCopy", "cbUnchecked"}};
    const auto full = EncodeProfile(good);
    // Here the encoding is 16 + 4 + (8 + 6 + 1) + (8 + 6 + 11) + 4 = 64 bytes. That gives cuts at
    // 0 to 59, and every one of them must be rejected.
    const std::size_t withoutReserved = full.size() - 4;  // the reserved field is never read

    struct Case {
        std::string label;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    for (std::size_t cut = 0; cut < withoutReserved; ++cut)
        cases.push_back({"cut at " + std::to_string(cut), {full.begin(), full.begin() + cut}});
    const std::vector<std::uint8_t> id(16, 0x22);
    // The name length claims 0x7FFFFFFF bytes but only one follows, so decoding must fail with
    // ProfileError before it stores anything.
    cases.push_back({"huge text length", Cat({id, I32(1), I32(0x7FFFFFFF), {'a'}})});
    // The count claims 0x7FFFFFFF pairs but only one pair follows.
    cases.push_back({"huge count", Cat({id, I32(0x7FFFFFFF), Text("ebSecs"), Text("1")})});

    const auto file = dir.file("bad.qlp");
    for (const auto& c : cases) {
        writeFile(file, c.bytes);
        try {
            ImportProfile(store, kImporter, file);
            // Reaching this line means the import returned normally on damaged input.
            ADD_FAILURE() << c.label << ": accepted";
        } catch (const ProfileError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(kProfileStreamReadError), std::string::npos) << c.label << ": " << message;
            EXPECT_NE(message.find("bad.qlp"), std::string::npos) << c.label << ": " << message;
        }
    }
    // After all the rejected imports, the page's identifier and options must be exactly as they
    // were.
    EXPECT_EQ(ReadIdentifier(store, kImporter), idBefore);
    EXPECT_EQ(optionsOf(kImporter), optionsBefore);

    EXPECT_THROW(ImportProfile(store, kImporter, dir.file("missing.qlp")), ProfileError);
}

// With no options saved for the page, export must throw before it touches the target. The target
// keeps its earlier contents, and the loop below checks that no file named keep.qlp. followed by a
// suffix is left in the folder.
TEST_F(ProfileTest, ExportWithoutIdentifierKeepsEarlierFile) {
    const auto file = dir.file("keep.qlp");
    writeFile(file, std::string("earlier profile"));
    try {
        ExportProfile(store, "/never/saved.htm", file);
        ADD_FAILURE() << "exported a page without options";
    } catch (const ProfileError& e) {
        EXPECT_NE(std::string(e.what()).find(kProfileNoConfiguration), std::string::npos) << e.what();
    }
    const auto kept = readFile(file);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier profile");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind("keep.qlp.", 0), std::string::npos) << entry.path();

    SaveOptions(store, kExporter, InitialDialogValues());
    // The page now has options, so this failure can only come from the target's folder not
    // existing.
    EXPECT_THROW(ExportProfile(store, kExporter, dir.file("no/such/folder/x.qlp")), ProfileError);
}

}  // namespace

namespace {

// ReachOf leaves a field as nullopt when the profile does not name that option, but gives "" or an
// empty list when the option is named with an empty value. Names match in any capitals, and of
// repeated names the later one counts. The folder text is split on CRLF, with the empty tail
// dropped and the folders sorted, so "/home/me/.ssh\r\n/etc\r\n" gives {"/etc", "/home/me/.ssh"}.
TEST(ProfileReach, NamesTheOutputFileAndTheFoldersThatAProfileSets) {
    struct Case {
        std::string label;
        std::vector<std::pair<std::string, std::string>> values;
        std::optional<std::string> output;
        std::optional<std::vector<std::string>> folders;
    };
    const Case cases[] = {
        {"neither named", {{"ebSecs", "3"}}, std::nullopt, std::nullopt},
        {"both set", {{"ebOutputFile", "/home/me/.bashrc"}, {"ebHiddenDirs", "/home/me/.ssh\r\n/etc\r\n"}},
         "/home/me/.bashrc", std::vector<std::string>{"/etc", "/home/me/.ssh"}},
        {"both emptied", {{"ebOutputFile", ""}, {"ebHiddenDirs", ""}}, "", std::vector<std::string>{}},
        {"names in other capitals, the later one kept",
         {{"EBOUTPUTFILE", "/a"}, {"eboutputfile", "/b"}, {"EbHiddenDirs", "/x\r\n"}}, "/b",
         std::vector<std::string>{"/x"}},
    };
    for (const auto& c : cases) {
        Profile p;
        p.values = c.values;
        const auto reach = ReachOf(p);
        EXPECT_EQ(reach.outputFile, c.output) << c.label;
        EXPECT_EQ(reach.additionalFolders, c.folders) << c.label;
    }
}

// An author importing a received profile sees what it overwrites and ships.
TEST(ProfileCommandLine, ImportShowsTheOutputFileAndFoldersItSets) {
    // Each command gets its own store through the environment variable. Paths are single-quoted
    // because runCommand passes the line to a shell.
    TempDir dir;
    const std::string bin =
        "QUILLORA_STORE='" + dir.file("reg.db") + "' '" + quillora::test::quilloraBinary() + "'";
    auto r = quillora::test::runCommand(bin + " --set-options /s/a.htm ebOutputFile=/data/report.doc"
                                              " DirList+=/home/ann/.ssh DirList+=/etc ebSecs=2");
    ASSERT_EQ(r.status, 0) << r.output;
    r = quillora::test::runCommand(bin + " --export-profile /s/a.htm '" + dir.file("p.qlp") + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    r = quillora::test::runCommand(bin + " --import-profile /s/b.htm '" + dir.file("p.qlp") + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    // The folders are expected in sorted order, as ReachOf returns them, and not in the order they
    // were added.
    for (const char* line : {"output file: /data/report.doc\n", "additional folder: /etc\n",
                             "additional folder: /home/ann/.ssh\n"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;

    // A profile that names neither leaves the page's own and says nothing of them.
    Profile plain;
    // This profile names only ebSecs, so the import must print no output-file or folder lines.
    plain.values = {{"ebSecs", "7"}};
    writeFile(dir.file("plain.qlp"), EncodeProfile(plain));
    r = quillora::test::runCommand(bin + " --import-profile /s/b.htm '" + dir.file("plain.qlp") + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("output file"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("additional folder"), std::string::npos) << r.output;
}

}  // namespace

namespace {

// Every option that names a file, a folder, a server, an address or a key is
// listed with its new value, in the dialog's order, whatever order the
// profile has; the feedback key only as set, changed, cleared or unchanged.
TEST_F(ProfileTest, ReachListsEveryOptionThatPointsOutsideTheLook) {
    using Values = std::vector<std::pair<std::string, std::string>>;
    // When before is not empty, it is stored first, so the reach can mark values as unchanged or
    // report a key as changed or cleared.
    struct Case {
        std::string label;
        Values before;  // the page's options before the import; none when empty
        Values profile;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"each one set on a page without options",
         {},
         {{"ebHiddenDirs", "/home/me/.gnupg\r\n"}, {"ebEncryptionKey", "Kx9-their-key"}, {"ebSecs", "3"},
          {"cbEncryptFeedback", "cbChecked"}, {"ebEmailFrom", "them@example.net"}, {"ebSMTPServer", "relay.example.net"},
          {"ebSplashScreen", "/s.bmp"}, {"ebIcon", "/i.ico"}, {"ebLogo", "/l.bmp"},
          {"ebTranslationFile", "/home/me/.ssh/id_rsa"}, {"ebHelpFile", "../../bin/sh"}, {"ebOutputFile", "/o.run"},
          {"cbCopy", "cbUnchecked"}, {"ebTargetFrame", "main"}},
         {"output file: /o.run", "help file: ../../bin/sh", "translation file: /home/me/.ssh/id_rsa", "logo: /l.bmp",
          "icon: /i.ico", "splash screen: /s.bmp", "SMTP server: relay.example.net", "sender address: them@example.net",
          "feedback encryption: on", "feedback key: set", "additional folder: /home/me/.gnupg"}},
        {"the key changed, other values kept, names in other capitals",
         {{"ebEncryptionKey", "Kx9-mine"}, {"ebSMTPServer", "mail.example.org"}, {"cbEncryptFeedback", "cbChecked"},
          {"ebHiddenDirs", "/a\r\n"}},
         {{"EBENCRYPTIONKEY", "Kx9-theirs"}, {"ebsmtpserver", "mail.example.org"}, {"CBENCRYPTFEEDBACK", "CBCHECKED"},
          {"ebHiddenDirs", "/b\r\n/a\r\n"}},
         {"SMTP server: mail.example.org (unchanged)", "feedback encryption: on (unchanged)", "feedback key: changed",
          "additional folder: /a (unchanged)", "additional folder: /b"}},
        {"the key cleared and encryption off",
         {{"ebEncryptionKey", "Kx9-mine"}, {"cbEncryptFeedback", "cbChecked"}},
         {{"cbEncryptFeedback", "cbUnchecked"}, {"ebEncryptionKey", ""}},
         {"feedback encryption: off", "feedback key: cleared"}},
        {"the same key", {{"ebEncryptionKey", "Kx9-same"}}, {{"ebEncryptionKey", "Kx9-same"}},
         {"feedback key: unchanged"}},
        {"values emptied; of repeated names the later counts",
         {{"ebTranslationFile", "/x.qlx"}},
         {{"ebTranslationFile", "/y.qlx"}, {"ebTranslationFile", ""}, {"ebHiddenDirs", ""}, {"ebEncryptionKey", ""}},
         {"translation file: (none)", "feedback key: (none)", "additional folders: (none)"}},
        {"a value cannot forge a line or move the terminal",
         {},
         {{"ebSMTPServer", "relay\nicon: /fake\x1b[2J"}, {"ebHiddenDirs", "/d\tx\r\n"}},
         {"SMTP server: relay\\nicon: /fake\\x1b[2J", "additional folder: /d\\tx"}},
        {"only how the presentation looks and behaves", {{"ebSMTPServer", "m"}},
         {{"ebSecs", "3"}, {"cbCopy", "cbUnchecked"}, {"ebTargetFrame", "main"}, {"cbMadeUp", "/etc/passwd"}}, {}},
    };
    // The counter gives each case its own page, so options stored by one case never reach another.
    int n = 0;
    for (const auto& c : cases) {
        const std::string page = "/home/bob/site" + std::to_string(++n) + "/index.htm";
        if (!c.before.empty()) StorePageProfile(store, page, Profile{{}, c.before});
        Profile profile;
        profile.values = c.profile;
        // ReachOf with the store and page compares the profile with the page's stored values. For
        // example, in the first case ebHiddenDirs comes first in the profile, yet its line comes
        // last, following the dialog's order.
        const auto lines = ReachLines(ReachOf(profile, store, page));
        EXPECT_EQ(lines, c.lines) << c.label;
        // Every key value in the cases contains Kx9, so finding it in any line would mean the
        // key's text was shown.
        for (const auto& line : lines)
            EXPECT_EQ(line.find("Kx9"), std::string::npos) << c.label << ": a key shown in " << line;
    }
}

// The command line prints what a received profile sets, the key only as
// set or unchanged; the values it prints are the ones stored.
TEST(ProfileCommandLine, ImportPrintsEveryPathServerAddressAndNeverTheKey) {
    TempDir dir;
    const std::string bin =
        "QUILLORA_STORE='" + dir.file("reg.db") + "' '" + quillora::test::quilloraBinary() + "'";
    // This stores a key in the exporting page so the export carries it.
    auto r = quillora::test::runCommand(
        bin + " --set-options /s/a.htm ebTranslationFile=/home/ann/.ssh/id_rsa ebSMTPServer=relay.example.net"
              " ebEmailFrom=ann@example.net cbEncryptFeedback=cbChecked ebEncryptionKey=TopSecret42"
              " ebIcon=/home/ann/ann.ico ebLogo=/home/ann/site/logo.bmp");
    ASSERT_EQ(r.status, 0) << r.output;
    r = quillora::test::runCommand(bin + " --export-profile /s/a.htm '" + dir.file("p.qlp") + "'");
    ASSERT_EQ(r.status, 0) << r.output;

    struct Step {
        const char* label;
        std::vector<std::string> lines;
    } steps[] = {
        {"first import", {"translation file: /home/ann/.ssh/id_rsa\n", "SMTP server: relay.example.net\n",
                          "sender address: ann@example.net\n", "icon: /home/ann/ann.ico\n",
                          "logo: /home/ann/site/logo.bmp\n", "feedback encryption: on\n", "feedback key: set\n"}},
        {"the same again", {"translation file: /home/ann/.ssh/id_rsa (unchanged)\n", "feedback key: unchanged\n"}},
    };
    // Both steps import into the same page. The second finds the values stored by the first and
    // marks them "(unchanged)".
    for (const auto& step : steps) {
        r = quillora::test::runCommand(bin + " --import-profile /s/b.htm '" + dir.file("p.qlp") + "'");
        ASSERT_EQ(r.status, 0) << r.output;
        for (const auto& line : step.lines)
            EXPECT_NE(r.output.find(line), std::string::npos) << step.label << ": " << line << r.output;
        EXPECT_EQ(r.output.find("TopSecret42"), std::string::npos) << step.label << ": " << r.output;
    }
    // The stored value matches the printed one, so the listing reports what was actually written.
    r = quillora::test::runCommand(bin + " --show-options /s/b.htm");
    EXPECT_NE(r.output.find("ebTranslationFile=/home/ann/.ssh/id_rsa\n"), std::string::npos) << r.output;

    // A damaged profile stores nothing and lists nothing.
    writeFile(dir.file("cut.qlp"), std::string(10, '\0'));
    r = quillora::test::runCommand(bin + " --import-profile /s/c.htm '" + dir.file("cut.qlp") + "'");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("file:"), std::string::npos) << r.output;
}

}  // namespace
