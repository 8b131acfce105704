// Interface translation files: what each section and key changes, the two
// encodings, and damaged files that change only what they validly name.
#include <gtest/gtest.h>

#include <set>

#include "archive/compress.h"
#include "archive/compress_errors.h"
#include "archive/io/ascii.h"
#include "archive/io/utf8.h"
#include "support/test_support.h"
#include "viewer/translation.h"

using namespace quillora;
using namespace quillora::test;

namespace {

// These are the controls that a plan may name. In the cases, Back in [ToolBar] names bBack, and
// Largest in [Menu] names mLargest rather than mpLargest. A key whose control is not in this list
// changes nothing.
const std::vector<std::string> kControls = {"bBack",       "bForward",    "bStartSearch", "bSearchStop",
                                            "bCurrentOnly", "mFile",       "mFonts",       "mLargest",
                                            "mpLargest",   "bOpenSearch", "bSaveSearch",  "lAddress",
                                            "bCloseLeft",  "ebSearch",    "cbSearchWhere"};

using Texts = std::vector<TranslationPlan::Text>;
using WindowTexts = std::vector<TranslationPlan::WindowText>;

struct Expected {
    // The defaults stand for "nothing changed": empty lists, three unset search-where entries, and
    // the messages of a default MessageTexts. Each case names only the fields it changes, using
    // designated initializers.
    Texts toolBar = {}, menu = {}, searching = {};
    std::array<std::optional<std::string>, 3> searchWhere = {};
    decltype(MessageTexts::entries) messages = MessageTexts{}.entries;
    WindowTexts window = {};
};

void ExpectPlan(const std::string& what, const std::string& file, const Expected& e) {
    // Each case parses its text freshly and plans against kControls. Every field of the plan is
    // compared and labelled with the case's description.
    const TranslationPlan plan = PlanTranslation(TranslationFile::Parse(file), kControls);
    EXPECT_EQ(plan.toolBar, e.toolBar) << what;
    EXPECT_EQ(plan.menu, e.menu) << what;
    EXPECT_EQ(plan.searching, e.searching) << what;
    EXPECT_EQ(plan.searchWhere, e.searchWhere) << what;
    EXPECT_EQ(plan.messages.entries, e.messages) << what;
    EXPECT_EQ(plan.window, e.window) << what;
}

decltype(MessageTexts::entries) Messages(std::size_t i, const std::string& text) {
    // Gives the default message texts with only entry i replaced, so Messages(2, ...) differs from
    // the default in entry 2 alone.
    decltype(MessageTexts::entries) m = MessageTexts{}.entries;
    m[i] = text;
    return m;
}

}  // namespace

TEST(Translation, SectionsAndKeysNameTheirControls) {
    struct Case {
        const char* what;
        std::string file;
        Expected expected;
    };
    // The searchWhere array is indexed TitlesOnly at 0 and AllText at 2, as the expected values
    // show. Window texts follow the order of their table rather than the file, so Address comes
    // before CloseSidebar. FindNext names no control of kControls and is dropped.
    const Case cases[] = {
        {"tool bar caption; unknown keys ignored", "[ToolBar]\nBack=Zurück\nFoo=Bar\n",
         {.toolBar = {{"bBack", "Zurück"}}}},
        {"names without regard to case, the control's own name given", "[toolbar]\nBACK=Zurück\n[MENU]\nfile=Datei\n",
         {.toolBar = {{"bBack", "Zurück"}}, .menu = {{"mFile", "Datei"}}}},
        {"menu items in file order", "[Menu]\nLargest=Sehr groß\nFonts=Schrift\n",
         {.menu = {{"mLargest", "Sehr groß"}, {"mFonts", "Schrift"}}}},
        {"search panel: controls, then the search-where entries",
         "[Searching]\nStartSearch=Suchen\nCurrentOnly=Nur Ergebnisse\nAllText=Volltext\nTitlesOnly=Titel\n",
         {.searching = {{"bStartSearch", "Suchen"}, {"bCurrentOnly", "Nur Ergebnisse"}},
          .searchWhere = {"Titel", std::nullopt, "Volltext"}}},
        {"search-where keys are compared exactly", "[Searching]\nalltext=Volltext\nKEYWORDSONLY=x\n", {}},
        {"messages keep their placeholder", "[Messages]\nMessage2=Ungültige Nummer %s\n",
         {.messages = Messages(2, "Ungültige Nummer %s")}},
        {"message keys without regard to case; only 0 to 4", "[messages]\nmessage3=Falsche Datei\nMessage5=x\n",
         {.messages = Messages(3, "Falsche Datei")}},
        {"other sections change nothing", "[Other]\nBack=x\n[ToolBar]\nForward=Vor\n",
         {.toolBar = {{"bForward", "Vor"}}}},
        {"the first of repeated keys wins; a repeated section adds to the first",
         "[ToolBar]\nBack=one\nback=two\n[Menu]\nFile=F\n[TOOLBAR]\nForward=Vor\nBack=three\n",
         {.toolBar = {{"bBack", "one"}, {"bForward", "Vor"}}, .menu = {{"mFile", "F"}}}},
        {"byte order mark, CR LF, spaces around names and values",
         "\xEF\xBB\xBF[ ToolBar ]\r\n  Back = Zurück  \r\n; Forward=comment\r\n",
         {.toolBar = {{"bBack", "Zurück"}}}},
        {"an empty value is a value", "[ToolBar]\nBack=\n", {.toolBar = {{"bBack", ""}}}},
        {"a value may hold '=' and '['", "[ToolBar]\nBack=a=b [c]\n", {.toolBar = {{"bBack", "a=b [c]"}}}},
        {"the window's own texts by their keys, in the order of their table",
         "[window]\nCLOSESIDEBAR=Schließen\nAddress=A&dresse\nFindNext=Weiter\n",
         {.window = {{"lAddress", WindowTextUse::Caption, "A&dresse"},
                     {"bCloseLeft", WindowTextUse::Name, "Schließen"}}}},
        {"the search page's names beside its controls and its list entries",
         "[Searching]\nSearchText=Suchen nach\nAllText=Volltext\nSearchWhere=Suchen in\n",
         {.searchWhere = {std::nullopt, std::nullopt, "Volltext"},
          .window = {{"ebSearch", WindowTextUse::Name, "Suchen nach"},
                     {"cbSearchWhere", WindowTextUse::Name, "Suchen in"}}}},
        {"a window key in another section names nothing", "[ToolBar]\nAddress=x\n[Menu]\nSearchText=y\n", {}},
        {"GB18030 when the file is not UTF-8", "[ToolBar]\nBack=\xBA\xF3\xCD\xCB\n[Messages]\nMessage1=\xD3\xCA\n",
         {.toolBar = {{"bBack", "后退"}}, .messages = Messages(1, "邮")}},
    };
    // Every case runs through the same path: parse, then plan, then compare each field.
    for (const Case& c : cases) ExpectPlan(c.what, c.file, c.expected);
}

TEST(Translation, DamagedFilesChangeOnlyWhatTheyValidlyName) {
    struct Case {
        const char* what;
        std::string file;
        Expected expected;
    };
    // The string lengths 49 and 23 are given explicitly so that the embedded zero bytes are kept.
    // Adjacent literals such as "a\x01" "b" end a hex escape before a following letter, which
    // would otherwise be read as part of it. A section line missing its bracket also stops the
    // keys after it from landing in the earlier section.
    const Case cases[] = {
        {"keys before any section", "Back=x\n[ToolBar]\nForward=Vor\n", {.toolBar = {{"bForward", "Vor"}}}},
        {"a section line without its bracket names no section", "[ToolBar]\nBack=a\n[Menu\nForward=b\nFile=c\n",
         {.toolBar = {{"bBack", "a"}}}},
        {"lines without '=' and keys without a name", "[ToolBar]\nnothing here\n=Vor\nForward=Vor\n",
         {.toolBar = {{"bForward", "Vor"}}}},
        {"a huge value", "[ToolBar]\nBack=" + std::string(kMaxTranslationValue + 1, 'x') + "\nForward=Vor\n",
         {.toolBar = {{"bForward", "Vor"}}}},
        {"a value at the limit", "[ToolBar]\nBack=" + std::string(kMaxTranslationValue, 'x') + "\n",
         {.toolBar = {{"bBack", std::string(kMaxTranslationValue, 'x')}}}},
        {"control characters and a zero byte in values",
         std::string("[ToolBar]\nBack=a\x01" "b\nForward=x\0y\n[Menu]\nFile=Datei\n", 49),
         {.menu = {{"mFile", "Datei"}}}},
        {"a line that is neither UTF-8 nor GB18030 costs only itself",
         "[ToolBar]\nBack=\xFF\xFE\xFF\nForward=\xC7\xB0\xBD\xF8\n", {.toolBar = {{"bForward", "前进"}}}},
        {"a damaged section header leaves its keys without a section",
         "[ToolBar]\nBack=a\n[Me\xFF\xFFnu]\nFile=x\n[Messages]\nMessage1=m\n",
         {.toolBar = {{"bBack", "a"}}, .messages = Messages(1, "m")}},
        {"binary garbage", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\x03\x00>\x00\n[\x00]\n\xFF=\xFF\n", 23), {}},
    };
    for (const Case& c : cases) ExpectPlan(c.what, c.file, c.expected);

    // A file too large to be a translation is not read at all.
    std::string large = "[ToolBar]\nBack=x\n";
    // The first lines are valid, but padding with newlines to one byte past kMaxTranslationFile
    // makes Parse return an empty file. Size is checked before any line is read.
    large.resize(kMaxTranslationFile + 1, '\n');
    EXPECT_TRUE(TranslationFile::Parse(large).empty());
}

// Files near the size limit with a few hundred thousand keys, or a hundred
// thousand sections, are read with the same rules as small ones: the first
// line of a key wins, a repeated section adds to the first. (They finish in
// a moment only when each key is found without walking the ones before it.)
TEST(Translation, ManyKeysAndSectionsKeepTheRules) {
    std::string keys = "[ToolBar]\nBack=first\n";
    for (int i = 0; i < 320000; ++i) keys += std::to_string(i) + "=" + std::to_string(i % 97) + "\n";
    // The 320,000 numbered keys plus Back and Forward give 320,002 keys. BACK and 7 repeat earlier
    // keys and are not counted again.
    keys += "BACK=second\n[toolbar]\nForward=Vor\n7=repeated\n";
    ASSERT_LE(keys.size(), kMaxTranslationFile);
    const TranslationFile many = TranslationFile::Parse(keys);
    EXPECT_EQ(many.Keys("TOOLBAR").size(), 320002u);
    EXPECT_EQ(many.Value("ToolBar", "back"), "first");
    // The first line wins: 7 % 97 is 7, so the value is "7" and not "repeated".
    EXPECT_EQ(many.Value("ToolBar", "7"), "7");
    // 319999 % 97 is 93, from 319999 - 97 * 3298.
    EXPECT_EQ(many.Value("ToolBar", "319999"), std::to_string(319999 % 97));
    // The numbered keys run from 0 to 319999, so 320000 is absent.
    EXPECT_EQ(many.Value("ToolBar", "320000"), std::nullopt);
    // The repeated [toolbar] section appends Forward to the first section's entries, which stay in
    // file order.
    EXPECT_EQ(many.Entries("toolbar").back(), (std::pair<std::string, std::string>{"Forward", "Vor"}));
    // Numbered keys name no control, so only Back and Forward reach the plan.
    EXPECT_EQ(PlanTranslation(many, kControls).toolBar, (Texts{{"bBack", "first"}, {"bForward", "Vor"}}));

    std::string sections;
    for (int i = 0; i < 100000; ++i) sections += "[S" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    // A repeated section named "[s5]" in lower case adds "other" to S5 but leaves its first k
    // value of "5".
    sections += "[s5]\nk=later\nother=x\n[Messages]\nMessage1=m\n";
    ASSERT_LE(sections.size(), kMaxTranslationFile);
    const TranslationFile wide = TranslationFile::Parse(sections);
    // Section and key names match without regard to case.
    EXPECT_EQ(wide.Value("s99999", "K"), "99999");
    EXPECT_EQ(wide.Value("S5", "k"), "5");
    EXPECT_EQ(wide.Keys("S5"), (std::vector<std::string>{"k", "other"}));
    EXPECT_EQ(PlanTranslation(wide, kControls).messages.entries, Messages(1, "m"));
}

TEST(Translation, UnreadableFileChangesNothing) {
    TempDir dir;
    // A missing file and a folder both load as an empty file instead of throwing.
    EXPECT_TRUE(TranslationFile::Load(dir.file("missing.qlx")).empty());
    EXPECT_TRUE(TranslationFile::Load(dir.path().string()).empty()) << "a folder";
    MessageTexts current;
    current.entries[1] = "already changed";
    // The plan starts from the current texts passed as its third argument. So an empty file keeps
    // "already changed", and plan.messages equals current.
    const TranslationPlan plan = PlanTranslation(TranslationFile::Load(dir.file("missing.qlx")), kControls, current);
    EXPECT_TRUE(plan.toolBar.empty() && plan.menu.empty() && plan.searching.empty());
    EXPECT_EQ(plan.messages, current);

    writeFile(dir.file("de.qlx"), "[ToolBar]\r\nBack=Zurück\r\n");
    EXPECT_EQ(PlanTranslation(TranslationFile::Load(dir.file("de.qlx")), kControls).toolBar,
              (Texts{{"bBack", "Zurück"}}));
}

// The translation file as the presentation carries it: one stored item.
TEST(Translation, FileReadFromItsStoredItem) {
    // The 200-byte comment line makes the text compressible, which the size check below needs. The
    // literal is split after "\xC3\xBC" so that the hex escape ends there.
    const std::string text = "[ToolBar]\nBack=Zur\xC3\xBC" "ck\n" + std::string(200, ';') + "\n";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const Texts back = {{"bBack", "Zurück"}};

    const auto coded = compressBytes(bytes, kMethodLH5);
    ASSERT_TRUE(coded.size() >= kItemHeaderSize && coded.size() < bytes.size()) << "stored with a header";
    // FromItem takes both a compressed item with its header and the plain bytes.
    EXPECT_EQ(PlanTranslation(TranslationFile::FromItem(coded), kControls).toolBar, back) << "coded";
    EXPECT_EQ(PlanTranslation(TranslationFile::FromItem(bytes), kControls).toolBar, back) << "bytes unchanged";
    EXPECT_TRUE(TranslationFile::FromItem({}).empty()) << "empty item";

    // A header that promises more than a translation file may hold is not
    // expanded at all, however its data would expand.
    auto promising = coded;
    ItemHeader header;
    ASSERT_TRUE(ItemHeader::decode(promising.data(), header));
    // Only the size in the header changes, to one byte past the limit. The item is then refused
    // before any expansion.
    header.uncompressedSize = static_cast<std::uint32_t>(kMaxTranslationFile + 1);
    header.encode(promising.data());
    EXPECT_TRUE(TranslationFile::FromItem(promising).empty());

    // A damaged item is an error of the presentation, not an empty file.
    auto damaged = coded;
    // The item is cut to its header plus 3 bytes of data. This throws, unlike the empty results
    // above.
    damaged.resize(kItemHeaderSize + 3);
    EXPECT_ANY_THROW(TranslationFile::FromItem(damaged));
}

TEST(Translation, MnemonicsInTheToolkitsForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"&File", "_File"},       {"Save &As...", "Save _As..."}, {"R&&D", "R&D"},
        {"snake_case", "snake__case"}, {"trailing &", "trailing &"},  {"&&&x", "&_x"},
        {"", ""},                 {"文件(&F)", "文件(_F)"},
    };
    // The & marker becomes _, && becomes &, and _ doubles to __. A trailing lone & stays as
    // written. For example, "&&&x" gives "&" from the pair and then "_x".
    for (const auto& [in, out] : cases) EXPECT_EQ(ToolkitMnemonic(in), out) << in;
}

// What a screen reader says for a caption that names a field.
TEST(Translation, CaptionsAsNamesWithoutTheirMnemonic) {
    const std::pair<const char*, const char*> cases[] = {
        {"A&ddress", "Address"}, {"地址(&D)", "地址"}, {"R&&D", "R&D"}, {"Save (&A)", "Save"},
        {"plain", "plain"},      {"trailing &", "trailing"}, {"", ""}, {"&&(x)", "&(x)"},
    };
    // The marker is removed, and a parenthesized "(&D)" is removed whole together with the space
    // before it, so "Save (&A)" gives "Save". In "&&(x)" the escaped ampersand is not a marker, so
    // "(x)" stays.
    for (const auto& [in, out] : cases) EXPECT_EQ(CaptionWithoutMnemonic(in), out) << in;
}

// Each of the window's own texts has a key that nothing else takes: no key
// twice, no control named twice for the same use, and no key of the search
// page that the older rules would give to a control of their own.
TEST(Translation, WindowTextKeysAreTheirOwn) {
    std::set<std::pair<std::string, std::string>> keys;
    std::set<std::pair<std::string, WindowTextUse>> uses;
    for (const auto& entry : kWindowTextKeys) {
        // Keys are compared in lower case, so entries that differ only in case still count as a
        // repeat.
        EXPECT_TRUE(keys.insert({ToLowerAscii(entry.section), ToLowerAscii(entry.key)}).second) << entry.key;
        EXPECT_TRUE(uses.insert({entry.control, entry.use}).second) << entry.control;
        // This is the control name that prefixing the key with "b" would give, for example a key
        // StartSearch giving bstartsearch. It must not match any search-panel control.
        const std::string older = ToLowerAscii(std::string("b") + entry.key);
        for (const char* control : kSearchPanelControls) EXPECT_NE(ToLowerAscii(control), older) << entry.key;
        for (const char* where : {"TitlesOnly", "KeywordsOnly", "AllText"}) EXPECT_STRNE(entry.key, where);
    }
}

// The English translation shipped with the examples replaces every text of
// the search panel and every message, and its tool bar and menu keys all
// name controls of the window (the window's own names are checked end to end).
TEST(Translation, ShippedEnglishTranslation) {
    const auto file = TranslationFile::Load(std::string(QUILLORA_SOURCE_DIR) + "/examples/translations/en.qlx");
    ASSERT_FALSE(file.empty());
    // Controls are the search-panel controls plus every control in the window-text table.
    std::vector<std::string> controls(kSearchPanelControls.begin(), kSearchPanelControls.end());
    for (const auto& entry : kWindowTextKeys) controls.push_back(entry.control);
    const TranslationPlan plan = PlanTranslation(file, controls);
    // Five search-panel texts are replaced by the shipped file.
    EXPECT_EQ(plan.searching.size(), 5u);
    EXPECT_EQ(plan.menu, (Texts{{"msRemove", "&Remove This Page"}}));
    // Every text of the window with a key of its own.
    ASSERT_EQ(plan.window.size(), kWindowTextKeys.size());
    for (const auto& text : plan.window) EXPECT_FALSE(text.text.empty()) << text.control;
    for (const auto& entry : plan.searchWhere) EXPECT_TRUE(entry && !entry->empty());
    // Entry 0 is reserved; the texts of 1, 2 and 4 take a value in place of "%s".
    const bool placeholder[] = {false, true, true, false, true};
    // The placeholder table is indexed by message number. The static_assert makes the build fail
    // if the number of messages changes while the table is not updated.
    static_assert(std::size(placeholder) == std::tuple_size_v<decltype(MessageTexts::entries)>);
    // The loop starts at 1 because entry 0 is reserved.
    for (std::size_t i = 1; i < plan.messages.entries.size(); ++i) {
        EXPECT_TRUE(file.Value("Messages", "Message" + std::to_string(i))) << i;
        EXPECT_EQ(plan.messages.entries[i].find("%s") != std::string::npos, placeholder[i]) << i;
    }
    for (const char* section : {"ToolBar", "Menu", "Searching", "Window"}) {
        for (const auto& key : file.Keys(section)) {
            const auto value = file.Value(section, key);
            ASSERT_TRUE(value) << key;
            // Every byte of the values in these four sections is below 0x80. Messages is not
            // checked here.
            for (const unsigned char c : *value) EXPECT_LT(c, 0x80) << section << " " << key << ": English";
        }
    }
}

TEST(Translation, Utf8Validity) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // \x80 is a continuation byte with no lead byte before it, and \xBA\xF3 also begins with one.
    const Case cases[] = {
        {"", true},          {"plain", true},       {"Zurück 后退 😀", true}, {"\xC0\xAF", false},  // overlong
        {"\xED\xA0\x80", false},  // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE5\x90", false},          // cut short
        {"\x80", false},              {"\xBA\xF3", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(MessageTexts, OnlyTheFirstPlaceholderIsReplaced) {
    // Only the first %s is replaced. Other % sequences stay as text, and a %s inside the inserted
    // value is not scanned again, so "%s" with "%s" gives "%s".
    EXPECT_EQ(FormatMessageText("Credit Card number %s is invalid", "1234"), "Credit Card number 1234 is invalid");
    EXPECT_EQ(FormatMessageText("%s and %s %d %n", "x"), "x and %s %d %n");
    EXPECT_EQ(FormatMessageText("no placeholder", "x"), "no placeholder");
    EXPECT_EQ(FormatMessageText("%s", "%s"), "%s");
}
