// The executable part of a presentation: a copy of the program's own file
// with the author's icon put in place of the program's icon image.
//
// The program carries its icon as plain data (kDefaultIcon). A compile finds
// the icon's 744-byte image in the program file by its 16-byte header and
// replaces exactly those bytes; the viewer reads the image back from its own
// file to use as its window icon, so an author's icon shows there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/io/stream.h"

namespace quillora {

// A single-image 32 x 32, 16-colour icon file: 6-byte header, one 16-byte
// directory entry, then the 744-byte image (info header, colour table,
// colour bits, mask bits).
inline constexpr std::size_t kIconFileSize = 766;
inline constexpr std::size_t kIconImageOffset = 22;
inline constexpr std::size_t kIconImageSize = 744;
inline constexpr std::size_t kIconSignatureSize = 16;

extern const std::uint8_t kDefaultIcon[kIconFileSize];

// Shown when the author's icon file has another size; the compile goes on
// with the program's own icon.
inline constexpr const char* kInvalidIconMessage = "无效的图标，必须是16色图标，766字节文件大小";

// The first 16 bytes of the icon image's header (size 40, width 32, height
// 64, one plane, 4 bits per pixel), built at run time: a stored copy of these
// bytes would be a second match in the program file.
std::vector<std::uint8_t> IconImageSignature();

// How many bytes of `file` belong to the program itself: the end of its ELF
// image (headers, segments, sections), so that a presentation copies only the
// program and not its own archive. Files that are not ELF count as a whole.
std::uint64_t ProgramImageLength(Stream& file);

// Offset of the icon image in the first `length` bytes of `file`: the
// signature is tested at even offsets from 2 on; the second match wins when
// there are two or more, else the first. 0 when there is none.
std::uint64_t FindIconImage(Stream& file, std::uint64_t length);

struct ExecutableCopyResult {
    std::uint64_t length = 0;        // bytes written
    std::uint64_t iconOffset = 0;    // where the image was replaced, 0 if not
    std::string warning;             // empty, or why the icon was not replaced
};

// Writes the program image of `executablePath` into `out` at its position,
// with the image of `iconPath` (bytes 22 to 765 of a 766-byte icon file) in
// place of the program's icon image. An empty icon path copies unchanged; an
// icon of another size, or a program without an icon image, copies
// unchanged with a warning. An icon file that cannot be opened raises
// StreamError ("无法打开文件 <path>"). The copy streams; the program file is
// never held in memory whole; with `cancel`, it stops between blocks once
// the flag is set (OperationCancelled).
ExecutableCopyResult WriteExecutableCopy(Stream& out, const std::string& iconPath,
                                         const std::string& executablePath = "/proc/self/exe",
                                         CancelFlag cancel = nullptr);

// The icon an executable carries, as a 766-byte icon file, or nothing when
// its program image holds no icon image.
std::optional<std::vector<std::uint8_t>> IconOfExecutable(const std::string& executablePath = "/proc/self/exe");

}  // namespace quillora
