/*
 * Walks the bytes one sequence at a time: an ASCII byte stands alone, and any other lead byte
 * fixes the sequence length and smallest allowed value before the continuation bytes build the
 * code point.
 */
#include "archive/io/utf8.h"

namespace quillora {

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        char32_t cp, min;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            n = 2, cp = b0 & 0x1F, min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            n = 3, cp = b0 & 0x0F, min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            n = 4, cp = b0 & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (i + n > bytes.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong, surrogate and out-of-range values fail here; F4 90 80 80 builds 0x110000, and
        // E0 80 80 builds 0, below its minimum of 0x800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

}  // namespace quillora
