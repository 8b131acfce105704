#include "model/title_order.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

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

std::string TitleCollator::SortKey(std::string_view title) const {
    if (!impl_->collator) return std::string(title);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size())));
    std::string key(64, '\0');
    int32_t length = impl_->collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()),
                                                 static_cast<int32_t>(key.size()));
    if (length > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(length));
        length = impl_->collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), length);
    }
    // The key ends in a zero byte that orders nothing.
    key.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
    return key;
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
