// The five text sizes of the viewer, 0 (smallest) to 4 (largest), as
// text-only zoom factors of the browser.
#pragma once

namespace quillora {

inline constexpr int kSmallestTextLevel = 0;
inline constexpr int kLargestTextLevel = 4;
inline constexpr int kMediumTextLevel = 2;

// Clamps out-of-range stored values rather than trusting them.
int ClampTextLevel(int level);
double ZoomForTextLevel(int level);
// The menu caption of a level ("最大" ... "最小").
const char* TextLevelCaption(int level);

}  // namespace quillora
