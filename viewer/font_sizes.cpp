#include "viewer/font_sizes.h"

#include <algorithm>

namespace quillora {

namespace {
// Each step about a fifth larger than the one before, medium at 1.0.
constexpr double kZoom[5] = {0.7, 0.85, 1.0, 1.2, 1.45};
constexpr const char* kCaption[5] = {"最小", "较小", "中", "较大", "最大"};
}  // namespace

int ClampTextLevel(int level) { return std::clamp(level, kSmallestTextLevel, kLargestTextLevel); }

double ZoomForTextLevel(int level) { return kZoom[ClampTextLevel(level)]; }

const char* TextLevelCaption(int level) { return kCaption[ClampTextLevel(level)]; }

}  // namespace quillora
