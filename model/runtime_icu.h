// ICU's collation, found at run time. ICU puts its major version into its
// library names (libicui18n.so.72) and, by default, into every symbol
// (ucol_open_72), and each distribution ships another version. A program
// that linked one could start only where that very version is installed,
// so the collator asks the loader for whichever version the machine has.
#pragma once

#include <cstdint>

namespace quillora {

// The three C functions a title collator needs, with ICU's own types
// reduced to what crosses the call (UCollator is opaque, UErrorCode an int,
// UCollationResult -1, 0 or 1).
struct IcuCollation {
    using Open = void* (*)(const char* locale, int* status);
    using Compare = int (*)(const void* collator, const char* a, std::int32_t aLength, const char* b,
                            std::int32_t bLength, int* status);
    using Close = void (*)(void* collator);

    Open open = nullptr;
    Compare compareUtf8 = nullptr;
    Close close = nullptr;
};

// ICU's collation functions, or null when the machine has no usable ICU.
// The library is looked for once per process: first the one already loaded
// (the web engine brings its own, and the window's lists then agree with
// it), else the newest installed. The result lives until the process ends.
const IcuCollation* RuntimeIcuCollation();

}  // namespace quillora
