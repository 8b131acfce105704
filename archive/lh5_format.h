// Constants of the -lh5- bit stream shared by its encoder and decoder.
#pragma once

namespace quillora::lh5 {

inline constexpr int kDictionaryBits = 13;
inline constexpr int kDictionarySize = 1 << kDictionaryBits;  // 8192-byte window
inline constexpr int kMaxMatch = 256;
inline constexpr int kThreshold = 3;                             // shortest match
inline constexpr int kNC = 256 + kMaxMatch + 2 - kThreshold;     // 510 literal/length symbols
inline constexpr int kNP = kDictionaryBits + 1;                  // 14 position symbols
inline constexpr int kNT = 16 + 3;                               // 19 code-length symbols
inline constexpr int kNPT = kNT;                                 // larger of kNT and kNP
inline constexpr int kCBits = 9;   // bits of the literal/length count
inline constexpr int kTBits = 5;   // bits of the code-length count
inline constexpr int kPBits = 4;   // bits of the position count
inline constexpr int kMaxCodeLength = 16;

}  // namespace quillora::lh5
