// libFuzzer target for the reference scan of the compile: any page or style
// sheet must be scanned without a crash, keep at most its cap of
// references, and resolve each to an absolute path with no NUL in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "compiler/page_references.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillora;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const bool page : {true, false}) {
        const ExtractedReferences found = page ? ExtractHtmlReferences(text) : ExtractCssReferences(text);
        if (found.references.size() > kMaxReferencesPerFile) std::abort();
        for (const auto& reference : found.references) {
            if (reference.empty() || reference.size() > kMaxReferenceLength) std::abort();
            if (const auto path = ResolveReference(reference, "/site/sub")) {
                if (path->empty() || path->front() != '/' || path->find('\0') != std::string::npos) std::abort();
            }
        }
        const FileReferences targets = CollectReferences(text, page, "/site/sub/page.htm");
        for (const auto& target : targets.targets)
            if (target.empty() || target.front() != '/') std::abort();
    }
    return 0;
}
