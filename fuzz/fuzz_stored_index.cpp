// libFuzzer target for the stored full-text index: any bytes must be refused
// with a StreamError when opened or read, or answer a search, never crash
// or read outside the mapping.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/io/stream.h"
#include "search/stored_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillora;
    const int fd = ::memfd_create("fuzz-index", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        const auto index = StoredSearchIndex::Open(path, 0, static_cast<std::uint32_t>(size));
        for (const char* term : {"TEA", "GREEN TEA", "ZZZ"}) {
            try {
                if (const auto candidates = index->Find(term)) {
                    TCompDef entry;
                    for (std::uint32_t offset = 0; offset < 64; offset += 16) {
                        entry.offset = offset;
                        (void)candidates->MayHold(entry);
                    }
                }
            } catch (const StreamError&) {
            }
        }
        index->Verify();
    } catch (const StreamError&) {
    }
    ::close(fd);
    return 0;
}
