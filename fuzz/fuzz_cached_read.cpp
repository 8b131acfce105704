// libFuzzer target for reading pages through the scheme handler's item
// cache: any presentation must give pages or errors, never a crash, and the
// cache must never hold more than its bound, whatever the items claim.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "archive/access.h"
#include "archive/compress.h"
#include "archive/presentation.h"
#include "delivery/scheme_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillora;
    static const std::string path = "/tmp/fuzz_cached_read." + std::to_string(::getpid());
    static const bool removedAtExit = std::atexit([] { ::unlink(path.c_str()); }) == 0;
    (void)removedAtExit;
    constexpr std::uint64_t kBound = 64 * 1024;
    try {
        writeFileBytes(path, data, size);
        Presentation presentation = ReadDirectoryBlock(path);
        presentation.executablePath = path;
        const ArchiveAccess access(std::move(presentation));
        SchemeHandlerCore core(access, DeliverySettings{}, kBound);
        const Directory& directory = access.presentation().directory;
        // Twice over, so that the second round is served from the cache.
        for (int round = 0; round < 2; ++round) {
            for (std::size_t i = 0; i < directory.size() && i < 32; ++i) {
                const ServedFile file{ServedFile::Source::Archive, directory[i].first, &directory[i].second};
                try {
                    (void)core.Load(file);
                } catch (const StreamError&) {
                } catch (const ECompressError&) {
                }
                if (core.cache().bytes() > kBound) std::abort();
            }
        }
    } catch (const StreamError&) {
    } catch (const ECompressError&) {
    }
    return 0;
}
