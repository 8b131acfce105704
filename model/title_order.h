// The order of page titles shown to people: the history tree, the favorites
// and sorted search results (in the window and on the command line) all
// sort with these functions, so that every list agrees and "Émile" comes
// before "Zebra", and Chinese titles go by pinyin for a Chinese user.
//
// The user's language is the locale named by LC_ALL, LC_COLLATE or LANG (the
// first one set and not empty). ICU, whichever version the machine has,
// collates for it and needs no generated system locale; without one, or for
// "C" and "POSIX", ICU's root order applies, which is already sound for most
// scripts. Where no ICU is installed, the C library's collation of the locale
// takes over (glibc's zh_CN goes by pinyin too); where that locale is not
// installed either, titles go by their code points.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

// The ICU locale name of a POSIX locale name: the code set (".UTF-8") and
// any modifier ("@euro") dropped; "" for "C", "POSIX" and the empty text.
std::string IcuLocaleName(std::string_view posixLocale);
// The locale whose order the user reads in, as a POSIX name: LC_ALL, else
// LC_COLLATE, else LANG; empty when none is set.
std::string UserCollationLocale();

// Who orders the titles, best first.
enum class CollationEngine {
    Icu,        // ICU loaded at run time
    CLibrary,   // the C library's locale (newlocale, strcoll_l)
    CodePoints  // the titles' UTF-8 bytes, that is their code points
};

// The C library's name of the UTF-8 form of a POSIX locale name, whatever
// code set it names ("zh_CN.GB2312@mod" -> "zh_CN.UTF-8@mod", since titles
// are UTF-8); "" for "C", "POSIX" and the empty text.
std::string Utf8LocaleName(std::string_view posixLocale);

class TitleCollator {
public:
    // Collates for a POSIX locale name ("zh_CN.UTF-8") with the best engine
    // from `best` down that the machine has. A locale ICU does not know gets
    // its nearest relative or the root order.
    explicit TitleCollator(std::string_view posixLocale, CollationEngine best = CollationEngine::Icu);
    ~TitleCollator();
    TitleCollator(const TitleCollator&) = delete;
    TitleCollator& operator=(const TitleCollator&) = delete;

    // a before b. Titles that collate equal (they differ only in ways the
    // language ignores) go by their bytes, so the order never depends on
    // where a title started.
    bool Less(std::string_view a, std::string_view b) const;
    // The ICU locale asked for ("" for the root order).
    const std::string& locale() const { return locale_; }
    // The engine that orders (ICU when the machine has it).
    CollationEngine engine() const { return engine_; }

private:
    struct Impl;
    std::string locale_;
    CollationEngine engine_ = CollationEngine::CodePoints;
    std::unique_ptr<Impl> impl_;
};

// The collator of the user's locale, made once per locale and shared:
// making one loads tables, so callers take it once per sort, not per pair.
// Safe to use from any thread.
std::shared_ptr<const TitleCollator> UserTitleCollator();

// a before b in the user's order.
bool TitleLess(std::string_view a, std::string_view b);

// Sorts items by their title (title(item) gives a string or string_view) in
// the collator's order; items of equal titles keep their order. One
// collator compares the pairs: for titles that is no slower than making
// sort keys first (some 30 ms for 20,000 titles).
template <class T, class TitleOf>
void SortByTitle(std::vector<T>& items, const TitleCollator& collator, TitleOf title) {
    std::stable_sort(items.begin(), items.end(),
                     [&](const T& a, const T& b) { return collator.Less(title(a), title(b)); });
}

// Titles sorted in the user's order.
void SortTitles(std::vector<std::string>& titles);

}  // namespace quillora
