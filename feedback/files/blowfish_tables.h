/*
 * Declares the standard Blowfish starting P-array and S-boxes that key setup copies.
 */
#pragma once

#include <cstdint>

namespace quillora::blowfish {

extern const std::uint32_t kInitialP[18];
extern const std::uint32_t kInitialS[4][256];

}  // namespace quillora::blowfish
