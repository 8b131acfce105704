#include "archive/compress.h"

#include <algorithm>
#include <cstring>

#include "archive/coders.h"
#include "archive/io/stored_text.h"

namespace quillora {

namespace {

int methodIndex(const std::string& identifier) {
    for (int i = 0; i < 5; ++i) {
        if (identifier == kMethodIdentifiers[i]) return i;
    }
    return -1;
}

void copyThrough(ByteIO& io) {
    for (;;) {
        const std::uint8_t b = io.fetch();
        if (io.inputEnded()) return;
        io.emit(b);
    }
}

}  // namespace

void ItemHeader::encode(std::uint8_t out[kItemHeaderSize]) const {
    std::memcpy(out, kItemMagic, 5);
    std::memset(out + 5, ' ', 3);
    std::memcpy(out + 5, identifier.data(), std::min<std::size_t>(3, identifier.size()));
    StoreU32(out + 8, uncompressedSize);
    out[12] = archiveType;
    StoreU32(out + 13, checksum);
    StoreU32(out + 17, lock);
}

bool ItemHeader::decode(const std::uint8_t in[kItemHeaderSize], ItemHeader& header) {
    if (std::memcmp(in, kItemMagic, 5) != 0) return false;
    header.identifier.assign(reinterpret_cast<const char*>(in + 5), 3);
    header.uncompressedSize = LoadU32(in + 8);
    header.archiveType = in[12];
    header.checksum = LoadU32(in + 13);
    header.lock = LoadU32(in + 17);
    return true;
}

void TCompress::runCoder(int method, std::uint64_t) {
    switch (method) {
        case kMethodRLE: rleEncode(io_); break;
        case kMethodLZH: lzhEncode(io_); break;
        case kMethodLH5: lh5Encode(io_); break;
        default: copyThrough(io_); break;
    }
}

void TCompress::runDecoder(int method, std::uint64_t uncompressedSize) {
    switch (method) {
        case kMethodNON: copyThrough(io_); break;
        case kMethodRLE: rleDecode(io_); break;
        case kMethodLZH: lzhDecode(io_, uncompressedSize); break;
        case kMethodLH5: lh5Decode(io_, uncompressedSize); break;
        default: break;  // "CUS" without an expand routine produces nothing
    }
}

void TCompress::Compress(Stream& destination, Stream& source, int method) {
    const std::uint64_t start = source.position();
    const std::uint64_t size = source.remaining();
    int m = method;
    if (m < kMethodNON || m > kMethodLH5 || m == kMethodCUS) m = kMethodNON;
    if (size < kItemHeaderSize) m = kMethodNON;
    if (size > UINT32_MAX) throw StreamError("A file of 4 GiB or more cannot be stored as one item");

    const std::uint64_t headerAt = destination.position();
    ItemHeader header;
    header.uncompressedSize = static_cast<std::uint32_t>(size);
    header.lock = key_ > 0 ? 2 : 0;
    bool withHeader = m != kMethodNON || key_ != 0;
    std::uint8_t raw[kItemHeaderSize];
    std::uint64_t allowance = size;
    if (withHeader) {
        header.identifier = kMethodIdentifiers[m];
        header.encode(raw);
        destination.write(raw, kItemHeaderSize);
        if (m != kMethodNON) allowance = size - kItemHeaderSize;
    }

    io_.setKey(key_);
    io_.setXor(false, key_ != 0);
    io_.begin(&source, size, &destination, allowance);
    try {
        runCoder(m, size);
        io_.flushOutput();
    } catch (const EUnableToCompress&) {
        // Store instead. The copy is at least as long as the abandoned
        // attempt, so nothing of the attempt survives in the item.
        source.seek(start);
        m = kMethodNON;
        withHeader = key_ != 0;
        destination.seek(withHeader ? headerAt + kItemHeaderSize : headerAt);
        io_.begin(&source, size, &destination, size);
        copyThrough(io_);
        io_.flushOutput();
    }

    if (withHeader) {
        header.identifier = kMethodIdentifiers[m];
        header.checksum = io_.inputSum() + key_;
        const std::uint64_t end = destination.position();
        destination.seek(headerAt);
        header.encode(raw);
        destination.write(raw, kItemHeaderSize);
        destination.seek(end);
    }
}

void TCompress::Expand(Stream& destination, Stream& source) {
    const std::uint64_t itemSize = source.remaining();
    if (itemSize <= kItemHeaderSize) {
        copyStream(destination, source, itemSize);
        return;
    }
    std::uint8_t raw[kItemHeaderSize];
    source.readExact(raw, kItemHeaderSize, "item header");
    ItemHeader header;
    if (!ItemHeader::decode(raw, header)) {
        source.seek(source.position() - kItemHeaderSize);
        copyStream(destination, source, itemSize);
        return;
    }
    if (header.archiveType != 0) throw EInvalidHeaderArchiveType();
    const int method = methodIndex(header.identifier);
    if (method < 0) throw EUnrecognizedCompressionMethod(header.identifier);

    const std::uint64_t codedSize = itemSize - kItemHeaderSize;
    // The header's size is only a claim: never reserve more than the coded
    // bytes can possibly expand to.
    if (destination.inMemory()) {
        destination.reserve(std::min<std::uint64_t>(header.uncompressedSize, maximumExpansion(method, codedSize)));
    }
    if (header.lock > 0 && key_ == 0) throw EInvalidKey();

    io_.setKey(key_);
    io_.setXor(header.lock == 2 && key_ != 0, false);
    io_.begin(&source, codedSize, &destination, UINT64_MAX);
    try {
        runDecoder(method, header.uncompressedSize);
        io_.flushOutput();
    } catch (const ELZHBadDecodeTable&) {
        io_.flushOutput();
        if (header.lock > 0) throw EInvalidKey();
        throw;
    }
    // Coded data that ended before the promised size was produced is a
    // damaged item, whatever the sum says: the sum cannot see missing zero
    // bytes, nor a size that a flipped bit made larger.
    const bool coded = method == kMethodLH5 || method == kMethodLZH || method == kMethodRLE;
    if (coded && io_.written() < header.uncompressedSize) {
        if (header.lock > 0) throw EInvalidKey();
        throw EBadChecksum();
    }

    const std::uint32_t sum = io_.outputSum();
    const std::uint32_t expected = header.checksum;
    if (sum == expected) return;
    if (expected == 0 && method == kMethodNON) return;
    if (header.lock > 0) {
        if (expected == static_cast<std::uint32_t>(key_ + sum)) return;
        throw EInvalidKey();
    }
    throw EBadChecksum();
}

std::uint64_t maximumExpansion(int method, std::uint64_t codedSize) {
    switch (method) {
        case kMethodNON: return codedSize;
        // An escape pair repeats the previous byte up to 254 times.
        case kMethodRLE: return codedSize * 127 + 1;
        // A match of at most 60 bytes costs at least 10 bits (the bound
        // keeps a margin of a few bytes).
        case kMethodLZH: return (codedSize + 8) * 8 * 6 + 60;
        // A block header costs at least 52 bits and its up to 65536 symbols
        // may take no bits at all, each a match of up to 256 bytes.
        case kMethodLH5: return (codedSize * 8 / 52 + 1) * 65536ULL * 256;
        default: return 0;
    }
}

std::vector<std::uint8_t> compressBytes(const std::vector<std::uint8_t>& data, int method) {
    MemoryStream source(data);
    MemoryStream destination;
    TCompress compressor;
    compressor.Compress(destination, source, method);
    return destination.take();
}

std::vector<std::uint8_t> expandBytes(const std::vector<std::uint8_t>& item) {
    MemoryStream source(item);
    MemoryStream destination;
    TCompress compressor;
    compressor.Expand(destination, source);
    return destination.take();
}

}  // namespace quillora
