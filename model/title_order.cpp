#include "model/title_order.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <cstdlib>
#include <mutex>

namespace quillora {

std::string IcuLocaleName(std::string_view posixLocale) {
    const std::string_view name = posixLocale.substr(0, posixLocale.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return {};
    return std::string(name);
}

std::string UserCollationLocale() {
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

struct TitleCollator::Impl {
    std::unique_ptr<icu::Collator> collator;  // null only when ICU has no data at all
};

TitleCollator::TitleCollator(std::string_view posixLocale)
    : locale_(IcuLocaleName(posixLocale)), impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    impl_->collator.reset(icu::Collator::createInstance(icu::Locale(locale_.c_str()), status));
    if (U_FAILURE(status)) impl_->collator.reset();
}

TitleCollator::~TitleCollator() = default;

bool TitleCollator::Less(std::string_view a, std::string_view b) const {
    if (impl_->collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult order = impl_->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                                    icu::StringPiece(b.data(), static_cast<int32_t>(b.size())),
                                                                    status);
        if (U_SUCCESS(status) && order != UCOL_EQUAL) return order == UCOL_LESS;
    }
    return a < b;
}

std::shared_ptr<const TitleCollator> UserTitleCollator() {
    static std::mutex mutex;
    static std::shared_ptr<const TitleCollator> cached;
    static std::string cachedLocale;
    const std::string locale = IcuLocaleName(UserCollationLocale());
    const std::lock_guard lock(mutex);
    if (!cached || cachedLocale != locale) {
        cached = std::make_shared<const TitleCollator>(locale);
        cachedLocale = locale;
    }
    return cached;
}

bool TitleLess(std::string_view a, std::string_view b) { return UserTitleCollator()->Less(a, b); }

void SortTitles(std::vector<std::string>& titles) {
    SortByTitle(titles, *UserTitleCollator(), [](const std::string& t) -> const std::string& { return t; });
}

}  // namespace quillora
