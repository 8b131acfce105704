/*
 * Orders titles by the user's collation locale. The POSIX locale name is turned into an ICU name,
 * or into a UTF-8 name for the C library. The collator then opens the best engine it can: ICU
 * through RuntimeIcuCollation, then a newlocale collation, then plain code points. Less breaks any
 * tie by comparing bytes. UserTitleCollator keeps one shared collator, rebuilt whenever the
 * environment's locale changes, and TitleLess and SortTitles both use it.
 */
#include "model/title_order.h"

#include <locale.h>
#include <string.h>

#include <cstdlib>
#include <mutex>

#include "model/runtime_icu.h"

namespace quillora {

std::string IcuLocaleName(std::string_view posixLocale) {
    // Drops the codeset and the modifier: "de_DE.ISO-8859-1@euro" gives "de_DE".
    const std::string_view name = posixLocale.substr(0, posixLocale.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return {};
    return std::string(name);
}

std::string Utf8LocaleName(std::string_view posixLocale) {
    const std::string language = IcuLocaleName(posixLocale);
    if (language.empty()) return {};
    const std::size_t at = posixLocale.find('@');
    const std::string_view modifier = at == std::string_view::npos ? std::string_view() : posixLocale.substr(at);
    // Swaps in a UTF-8 codeset and keeps the modifier: "de_DE.ISO-8859-1@euro" gives
    // "de_DE.UTF-8@euro".
    return language + ".UTF-8" + std::string(modifier);
}

std::string UserCollationLocale() {
    // The first variable that is set and not empty wins, in the C library's order of precedence.
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

struct TitleCollator::Impl {
    const IcuCollation* icu = nullptr;
    void* icuCollator = nullptr;    // with the ICU engine
    locale_t clocale = nullptr;     // with the C library's engine

    ~Impl() {
        if (icuCollator) icu->close(icuCollator);
        if (clocale) ::freelocale(clocale);
    }

    bool OpenIcu(const std::string& locale) {
        icu = RuntimeIcuCollation();
        if (!icu) return false;
        int status = 0;  // U_ZERO_ERROR; warnings are negative, errors positive
        icuCollator = icu->open(locale.c_str(), &status);
        // A collator that came back together with an error is closed, so this falls back to the
        // next engine.
        if (status > 0 && icuCollator) {
            icu->close(icuCollator);
            icuCollator = nullptr;
        }
        return icuCollator != nullptr;
    }

    bool OpenCLibrary(std::string_view posixLocale) {
        const std::string name = Utf8LocaleName(posixLocale);
        if (name.empty()) return false;  // "C" orders by code points anyway
        clocale = ::newlocale(LC_COLLATE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
        return clocale != nullptr;
    }

    // <0, 0 or >0; 0 also when the engine cannot tell.
    int Compare(std::string_view a, std::string_view b) const {
        if (icuCollator) {
            int status = 0;
            const int order = icu->compareUtf8(icuCollator, a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                                               static_cast<std::int32_t>(b.size()), &status);
            // An ICU error counts as a tie, which Less then settles by bytes.
            return status > 0 ? 0 : order;
        }
        if (clocale) {
            // strcoll_l stops at a NUL; a title never holds one, and one
            // that did would compare by its bytes after the collation.
            const std::string left(a), right(b);
            return ::strcoll_l(left.c_str(), right.c_str(), clocale);
        }
        return 0;
    }
};

TitleCollator::TitleCollator(std::string_view posixLocale, CollationEngine best)
    : locale_(IcuLocaleName(posixLocale)), impl_(std::make_unique<Impl>()) {
    // Asking for CLibrary skips ICU, and asking for CodePoints skips both engines.
    if (best == CollationEngine::Icu && impl_->OpenIcu(locale_)) {
        engine_ = CollationEngine::Icu;
    } else if (best != CollationEngine::CodePoints && impl_->OpenCLibrary(posixLocale)) {
        engine_ = CollationEngine::CLibrary;
    } else {
        engine_ = CollationEngine::CodePoints;
    }
}

TitleCollator::~TitleCollator() = default;

bool TitleCollator::Less(std::string_view a, std::string_view b) const {
    const int order = impl_->Compare(a, b);
    if (order != 0) return order < 0;
    // Strings that collate equal are still ordered strictly by their bytes, so a sort gives one
    // stable result.
    return a < b;
}

std::shared_ptr<const TitleCollator> UserTitleCollator() {
    static std::mutex mutex;
    static std::shared_ptr<const TitleCollator> cached;
    static std::string cachedLocale;
    // The environment is read on every call, so a changed locale gives a new collator on the next
    // call.
    const std::string locale = UserCollationLocale();
    const std::lock_guard lock(mutex);
    if (!cached || cachedLocale != locale) {
        // Callers still holding the old shared_ptr keep using it until they let it go.
        cached = std::make_shared<const TitleCollator>(locale);
        cachedLocale = locale;
    }
    return cached;
}

bool TitleLess(std::string_view a, std::string_view b) { return UserTitleCollator()->Less(a, b); }

void SortTitles(std::vector<std::string>& titles) {
    // The key function returns each title itself.
    SortByTitle(titles, *UserTitleCollator(), [](const std::string& t) -> const std::string& { return t; });
}

}  // namespace quillora
