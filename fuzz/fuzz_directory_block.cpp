// libFuzzer target for the directory block reader: any input must end in a
// read presentation or a StreamError / ECompressError, never a crash, a leak
// or an allocation the input's size does not justify.
#include <cstddef>
#include <cstdint>

#include "archive/compress.h"
#include "archive/presentation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillora;
    MemoryStream file(data, size);
    DirectoryReaderCallouts callouts;
    // The viewer expands the translation item as it reads; do the same.
    callouts.translation = [](const std::vector<std::uint8_t>& item) { (void)expandBytes(item); };
    try {
        const Presentation p = ReadDirectoryBlock(file, "fuzz input", callouts);
        // What was read must write back.
        MemoryStream out;
        WriteDirectoryBlock(out, p.directory, p.values);
    } catch (const StreamError&) {
    } catch (const ECompressError&) {
    }
    return 0;
}
