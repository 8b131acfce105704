// The interface translation file (".qlx"): an initialisation file whose
// sections name the tool bar, the menu, the search panel and the messages,
// and whose keys name controls. This core reads the file and works out what
// to change; the window applies the result to its controls.
//
// The file is read as UTF-8; a file that is not valid UTF-8 is read as
// GB18030, the code page translation files of older systems are written in.
// Only lines that validly name something count: a line without "=", a line
// that does not convert, a value with control characters or longer than
// kMaxTranslationValue bytes is passed over and changes nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/presentation.h"
#include "feedback/texts/message_texts.h"

namespace quillora {

inline constexpr std::size_t kMaxTranslationValue = 4096;
// A file larger than kMaxTranslationFile (archive/presentation.h) is no
// translation file and is not read at all.

class TranslationFile {
public:
    TranslationFile() = default;
    // Parses the bytes of a file (encoding as above).
    static TranslationFile Parse(std::string_view bytes);
    // Reads and parses a file; a file that cannot be read gives an empty one.
    static TranslationFile Load(const std::string& path);
    // Expands and parses the translation file a presentation carries as one
    // stored item. An item that promises more than kMaxTranslationFile bytes
    // gives an empty file without being expanded; a damaged item throws
    // what the expander throws.
    static TranslationFile FromItem(const std::vector<std::uint8_t>& item);

    // The keys of a section in file order, each once, as first written.
    // Section and key names compare without regard to ASCII case.
    std::vector<std::string> Keys(std::string_view section) const;
    // The keys of a section with their values, in file order.
    const std::vector<std::pair<std::string, std::string>>& Entries(std::string_view section) const;
    // The value of the first line of the key; nothing when there is none.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    bool empty() const { return sections_.empty(); }

private:
    // Files of a few hundred thousand keys are read in time proportional to
    // their size: sections and keys are found through their names folded to
    // lower case, never by walking what was read before.
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;  // each key once
        std::unordered_map<std::string, std::size_t> byKey;      // folded key -> its index in values
    };
    const Section* find(std::string_view section) const;
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t> byName_;  // folded section name -> its index
};

// How a text of kWindowTextKeys reaches its control.
enum class WindowTextUse {
    Caption,      // the text it shows, "&" marking the mnemonic; a field it labels takes it as its name
    Name,         // the name a screen reader gives it: a button that shows a symbol, a field without a label
    Placeholder,  // a field's hint while it is empty, and its name
};

struct WindowTextKey {
    const char* section;
    const char* key;
    const char* control;
    WindowTextUse use;
};

// The window's texts beyond those that a key reaches as "b" or "m" + key:
// each has a key of its own, in "Window" for the window itself and in
// "Searching" for the search page. A file without them keeps the window's
// own texts, and viewers that do not know them ignore them, as any key.
inline constexpr std::array<WindowTextKey, 10> kWindowTextKeys = {{
    {"Window", "Address", "lAddress", WindowTextUse::Caption},
    {"Window", "FindText", "ebFind", WindowTextUse::Placeholder},
    {"Window", "FindPrevious", "bFindPrevious", WindowTextUse::Caption},
    {"Window", "FindNext", "bFindNext", WindowTextUse::Caption},
    {"Window", "CloseFind", "bCloseFind", WindowTextUse::Name},
    {"Window", "CloseSideBar", "bCloseLeft", WindowTextUse::Name},
    {"Window", "Splitter", "Splitter1", WindowTextUse::Name},
    {"Searching", "SearchText", "ebSearch", WindowTextUse::Name},
    {"Searching", "SearchWhere", "cbSearchWhere", WindowTextUse::Name},
    {"Searching", "Busy", "SrchAnim", WindowTextUse::Name},
}};

// What a translation changes, in the order it is applied.
struct TranslationPlan {
    struct Text {
        std::string control;  // "bBack", "mFile", ...
        std::string text;
        bool operator==(const Text&) const = default;
    };
    std::vector<Text> toolBar;    // caption and hint
    std::vector<Text> menu;       // caption
    std::vector<Text> searching;  // a check box's caption, a tool button's hint
    // Entries 0, 1 and 2 of the search-where list (keys TitlesOnly,
    // KeywordsOnly and AllText, written exactly so).
    std::array<std::optional<std::string>, 3> searchWhere;
    MessageTexts messages;  // the texts after the "Messages" section
    // The texts of kWindowTextKeys that the file gives, in the table's order.
    struct WindowText {
        std::string control;
        WindowTextUse use;
        std::string text;
        bool operator==(const WindowText&) const = default;
    };
    std::vector<WindowText> window;
};

// `controls` are the names of the main window's controls and menu items; a
// key names the control whose name is its prefix and the key, compared
// without regard to ASCII case, and the plan gives that control's own name.
TranslationPlan PlanTranslation(const TranslationFile& file, const std::vector<std::string>& controls,
                                const MessageTexts& current = {});

// The search panel's controls and its result pages' menu item, which keys
// can name whether or not the panel has been built when the plan is made.
inline constexpr std::array<const char*, 9> kSearchPanelControls = {
    "bCurrentOnly", "bStartSearch", "bSearchStop", "bOpenSearch", "bSaveSearch",
    "msRemove",     "ebSearch",     "cbSearchWhere", "SrchAnim",
};

// A caption as the translation file writes it, where "&" marks the next
// letter as the mnemonic and "&&" is a literal "&", in the window toolkit's
// form, where "_" marks it and "__" is a literal "_".
std::string ToolkitMnemonic(std::string_view caption);

// A caption as the translation file writes it, as a screen reader says it:
// without its mnemonic marker, and without the "(&X)" that Chinese
// captions add for the letter ("A&ddress" and "地址(&D)" say "Address" and
// "地址"; "&&" is a literal "&").
std::string CaptionWithoutMnemonic(std::string_view caption);

// Pop-up menu items that take the caption of a main menu item once the
// translation is applied (whether or not the file had a "Menu" section).
inline constexpr std::array<std::pair<const char*, const char*>, 7> kPopupMenuFollowers = {{
    {"mLargest", "mpLargest"},
    {"mLarger", "mpLarger"},
    {"mMedium", "mpMedium"},
    {"mSmaller", "mpSmaller"},
    {"mSmallest", "mpSmallest"},
    {"mMail", "mpMail"},
    {"mNews", "mpNews"},
}};

}  // namespace quillora
