/*
 * Builds a copy of a program file with a 16-colour icon image swapped in, and reads that image
 * back out. ProgramImageLength parses ELF headers to find where the program's own bytes end, so
 * data after them is left out. FindIconImage then scans only those bytes for the run-time
 * signature of the image's info header. WriteExecutableCopy and IconOfExecutable both call these
 * two, in that order, on the same stream. Each scan leaves the read position elsewhere, so both
 * callers seek explicitly before reading again.
 */
#include "compiler/executable_copy.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace quillora {

namespace {

// A 1 MiB read window; it is even, so every chunk in FindIconImage starts at an even offset, as
// the first does.
constexpr std::size_t kScanChunk = 1 << 20;

// Stores v little-endian: byte at+i gets bits 8i to 8i+7, so 40 becomes 28 00 00 00.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 2; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reads a little-endian integer by shifting in bytes from the highest address down; the bytes 34
// 12 with bytes=2 give 0x1234.
std::uint64_t getLE(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

std::vector<std::uint8_t> IconImageSignature() {
    // The two volatile fields keep the optimiser from folding the whole
    // pattern into one constant of the program's read-only data, which the
    // search would then find before the icon.
    volatile std::uint32_t headerSize = 40;
    volatile std::uint32_t bitsPerPixel = 4;
    const std::uint32_t side = 32;
    // The 16 bytes hold exactly the five fields written below: three 4-byte values and two 2-byte
    // values.
    std::vector<std::uint8_t> signature(kIconSignatureSize);
    put32(signature, 0, headerSize);
    put32(signature, 4, side);
    put32(signature, 8, side * 2);  // colour rows and mask rows together
    // One colour plane.
    put16(signature, 12, 1);
    put16(signature, 14, bitsPerPixel);
    return signature;
}

std::uint64_t ProgramImageLength(Stream& file) {
    const std::uint64_t fileSize = file.size();
    std::uint8_t header[64] = {};
    file.seek(0);
    const std::size_t got = file.read(header, sizeof header);
    // Anything shorter than a 32-bit ELF header, without the ELF magic, or not little-endian
    // counts as a whole program.
    if (got < 52 || std::memcmp(header, "\x7f" "ELF", 4) != 0 || header[5] != 1 /* little-endian */) {
        return fileSize;
    }
    // Only class 2 is read as 64-bit; any other class byte takes the 32-bit offsets.
    const bool is64 = header[4] == 2;
    // A 64-bit header needs all 64 bytes that were asked for.
    if (is64 && got < 64) return fileSize;
    const std::uint64_t phoff = is64 ? getLE(header + 0x20, 8) : getLE(header + 0x1C, 4);
    const std::uint64_t shoff = is64 ? getLE(header + 0x28, 8) : getLE(header + 0x20, 4);
    const std::uint64_t phentsize = getLE(header + (is64 ? 0x36 : 0x2A), 2);
    const std::uint64_t phnum = getLE(header + (is64 ? 0x38 : 0x2C), 2);
    const std::uint64_t shentsize = getLE(header + (is64 ? 0x3A : 0x2E), 2);
    const std::uint64_t shnum = getLE(header + (is64 ? 0x3C : 0x30), 2);

    // The result is never less than the ELF header itself.
    std::uint64_t end = is64 ? 64 : 52;
    auto reach = [&](std::uint64_t offset, std::uint64_t size) {
        // Ranges that start past the end or run over it are ignored. Comparing size with fileSize
        // - offset avoids the wrap that offset + size could give. With fileSize 1000, offset 900
        // and size 200, end is left unchanged.
        if (offset <= fileSize && size <= fileSize - offset) end = std::max(end, offset + size);
    };
    // Each count and entry size is at most 65535, so the table-size product cannot overflow.
    reach(phoff, phnum * phentsize);
    reach(shoff, shnum * shentsize);

    std::vector<std::uint8_t> entry(64);
    const std::size_t phNeed = is64 ? 56 : 32, shNeed = is64 ? 64 : 40;
    // Entries too small to hold the needed fields are not read at all; a short read stops the walk
    // and keeps what was found so far.
    if (phentsize >= phNeed) {
        for (std::uint64_t i = 0; i < phnum; ++i) {
            file.seek(phoff + i * phentsize);
            if (file.read(entry.data(), phNeed) != phNeed) break;
            // Segment file offset and size in the file (p_offset, p_filesz).
            const std::uint64_t off = is64 ? getLE(&entry[8], 8) : getLE(&entry[4], 4);
            const std::uint64_t filesz = is64 ? getLE(&entry[32], 8) : getLE(&entry[16], 4);
            reach(off, filesz);
        }
    }
    if (shentsize >= shNeed) {
        for (std::uint64_t i = 0; i < shnum; ++i) {
            file.seek(shoff + i * shentsize);
            if (file.read(entry.data(), shNeed) != shNeed) break;
            const std::uint32_t type = static_cast<std::uint32_t>(getLE(&entry[4], 4));
            if (type == 8 /* SHT_NOBITS: no bytes in the file */) continue;
            // Section offset and size (sh_offset, sh_size).
            const std::uint64_t off = is64 ? getLE(&entry[24], 8) : getLE(&entry[16], 4);
            const std::uint64_t size = is64 ? getLE(&entry[32], 8) : getLE(&entry[20], 4);
            reach(off, size);
        }
    }
    return std::min(end, fileSize);
}

std::uint64_t FindIconImage(Stream& file, std::uint64_t length) {
    const std::vector<std::uint8_t> signature = IconImageSignature();
    // Too short to hold a match at offset 2, the first offset tested.
    if (length < 2 + kIconSignatureSize) return 0;
    // Offset 0 is never tested, so 0 can mean no match.
    std::uint64_t first = 0;
    std::vector<std::uint8_t> buffer(kScanChunk + kIconSignatureSize);
    // Each chunk starts at an even offset and overlaps the next by the
    // signature's length, so no even offset is missed or tested twice.
    for (std::uint64_t start = 0; start + kIconSignatureSize <= length; start += kScanChunk) {
        const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), length - start);
        file.seek(start);
        file.readExact(buffer.data(), static_cast<std::size_t>(want), "the program file");
        // Limits tests to this chunk's own offsets, and to those where the whole signature fits in
        // what was read. With length 100 and start 0, want is 100 and lastTest is 85, so offsets 2
        // to 84 are tested and the last compares bytes 84 to 99.
        const std::uint64_t lastTest = std::min<std::uint64_t>(kScanChunk, want - kIconSignatureSize + 1);
        for (std::uint64_t i = (start == 0 ? 2 : 0); i < lastTest; i += 2) {
            // The single-byte compare skips the memcmp at most offsets.
            if (buffer[i] != signature[0] || std::memcmp(&buffer[i], signature.data(), kIconSignatureSize) != 0) {
                continue;
            }
            // A first match is taken unless a second one follows: the second
            // is the image when the pattern also lies among the constants.
            if (first != 0) return start + i;
            first = start + i;
        }
    }
    return first;
}

ExecutableCopyResult WriteExecutableCopy(Stream& out, const std::string& iconPath, const std::string& executablePath,
                                         CancelFlag cancel) {
    FileStream program(executablePath, FileStream::Mode::Read);
    ExecutableCopyResult result;
    // The copy stops at the program's end; anything after it in the file is not copied.
    result.length = ProgramImageLength(program);

    std::vector<std::uint8_t> image;
    if (!iconPath.empty()) {
        std::unique_ptr<FileStream> icon;
        try {
            // An open failure is replaced by a message that names the icon path.
            icon = std::make_unique<FileStream>(iconPath, FileStream::Mode::Read);
        } catch (const StreamError&) {
            throw StreamError("无法打开文件 " + iconPath);
        }
        const std::uint64_t iconSize = icon->size();
        // A wrong-sized icon leaves image empty and iconOffset 0, so the program is copied
        // unchanged.
        if (iconSize != kIconFileSize) {
            result.warning = std::string(kInvalidIconMessage) + " (" + iconPath + ": " + std::to_string(iconSize) +
                             " bytes)";
        } else {
            image.resize(kIconImageSize);
            // Only the image part, bytes 22 to 765, is taken; the icon file's header and directory
            // entry are dropped.
            icon->seek(kIconImageOffset);
            icon->readExact(image.data(), image.size(), iconPath.c_str());
            result.iconOffset = FindIconImage(program, result.length);
            // A match whose 744 bytes would run past the program's end counts as no match.
            if (result.iconOffset == 0 || result.iconOffset + kIconImageSize > result.length) {
                result.iconOffset = 0;
                result.warning = "The program file holds no icon image; the icon was not replaced (" + iconPath + ")";
            }
        }
    }

    // Both scans moved the read position, and copying must start from byte 0.
    program.seek(0);
    if (result.iconOffset == 0) {
        // copyStream returning fewer bytes than asked means the file ended early.
        if (copyStream(out, program, result.length, cancel) != result.length) {
            throw StreamError("Unexpected end of " + executablePath);
        }
        return result;
    }
    // With length 5000 and iconOffset 1000: 1000 bytes are copied, 744 image bytes are written,
    // the source skips to 1744 and the remaining 3256 are copied. That makes 5000 in all, matching
    // result.length.
    if (copyStream(out, program, result.iconOffset, cancel) != result.iconOffset) {
        throw StreamError("Unexpected end of " + executablePath);
    }
    out.write(image.data(), image.size());
    program.seek(result.iconOffset + kIconImageSize);
    const std::uint64_t rest = result.length - result.iconOffset - kIconImageSize;
    if (copyStream(out, program, rest, cancel) != rest) throw StreamError("Unexpected end of " + executablePath);
    return result;
}

std::optional<std::vector<std::uint8_t>> IconOfExecutable(const std::string& executablePath) {
    FileStream program(executablePath, FileStream::Mode::Read);
    const std::uint64_t length = ProgramImageLength(program);
    const std::uint64_t offset = FindIconImage(program, length);
    if (offset == 0 || offset + kIconImageSize > length) return std::nullopt;
    // The icon file's header and directory entry are the same for every
    // icon of this kind; only the image differs.
    std::vector<std::uint8_t> icon(kDefaultIcon, kDefaultIcon + kIconImageOffset);
    icon.resize(kIconFileSize);
    program.seek(offset);
    program.readExact(icon.data() + kIconImageOffset, kIconImageSize, executablePath.c_str());
    return icon;
}

}  // namespace quillora
