// TCompress: turns the whole content of a stream into one self-describing
// item and back. An item is either the 21-byte header followed by coded data,
// or the uncompressed bytes unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/byte_io.h"
#include "archive/compress_errors.h"
#include "archive/io/stream.h"

namespace quillora {

enum CompressionMethod : int { kMethodNON = 0, kMethodRLE = 1, kMethodLZH = 2, kMethodCUS = 3, kMethodLH5 = 4 };

inline constexpr std::size_t kItemHeaderSize = 21;
inline constexpr char kItemMagic[5] = {'S', 'P', 'I', 'S', 0x1A};
// Identifiers of the methods, indexed by CompressionMethod.
inline constexpr const char* kMethodIdentifiers[5] = {"NON", "RLE", "LZH", "CUS", "LH5"};

struct ItemHeader {
    std::string identifier;        // three letters
    std::uint32_t uncompressedSize = 0;
    std::uint8_t archiveType = 0;  // 0 = a single item
    std::uint32_t checksum = 0;
    std::uint32_t lock = 0;        // 2 = locked with a key

    void encode(std::uint8_t out[kItemHeaderSize]) const;
    // False when the five magic bytes are missing.
    static bool decode(const std::uint8_t in[kItemHeaderSize], ItemHeader& header);
};

class TCompress {
public:
    // Writes one item holding everything from `source`'s position to its end.
    void Compress(Stream& destination, Stream& source, int method);
    // Reads one item from `source`'s position to its end and writes the
    // uncompressed bytes to `destination`.
    void Expand(Stream& destination, Stream& source);

    // 0 = no key (the program never sets one).
    void setKey(std::uint32_t key) { key_ = key; }
    std::uint32_t key() const { return key_; }
    // Compress and Expand stop within a buffer of input once the flag is set,
    // raising OperationCancelled; the destination then holds a partial item.
    void setCancel(CancelFlag cancel) { io_.setCancel(cancel); }

private:
    void runCoder(int method, std::uint64_t uncompressedSize);
    void runDecoder(int method, std::uint64_t uncompressedSize);

    std::uint32_t key_ = 0;
    ByteIO io_;  // the working state: buffers, sums and key bytes
};

// Conveniences over memory streams.
std::vector<std::uint8_t> compressBytes(const std::vector<std::uint8_t>& data, int method = kMethodLH5);
std::vector<std::uint8_t> expandBytes(const std::vector<std::uint8_t>& item);

// The most bytes that `codedSize` coded bytes of `method` can expand to, so
// that a header cannot make the expander reserve more than the data can fill.
std::uint64_t maximumExpansion(int method, std::uint64_t codedSize);

}  // namespace quillora
