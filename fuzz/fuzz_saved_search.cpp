// libFuzzer target for the saved-search reader: a .qls file from anywhere
// must be read or end with its error, never crash or over-allocate; what is
// read must write again and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "search/saved_search.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillora;
    // The identifier the file carries is taken as the running one, so that
    // the fuzzer gets past the check; one byte off tests the refusal.
    PresentationId running{};
    for (std::size_t i = 0; i < running.size() && i < size; ++i) running[i] = data[i];
    // A cap that the count meets or passes as often as not.
    const std::size_t mostResults = size > 20 ? data[size - 1] : 0;
    MemoryStream in(data, size);
    const LoadedSearch loaded = ReadSavedSearch(in, running, mostResults);
    if (!loaded.error.empty() && !loaded.pageRead && !loaded.search.nodes.empty()) std::abort();
    if (loaded.pageRead) {
        MemoryStream out;
        WriteSavedSearch(out, loaded.search);
        MemoryStream again(out.bytes());
        const LoadedSearch reread = ReadSavedSearch(again, running, mostResults);
        if (!reread.error.empty() || !(reread.search == loaded.search)) std::abort();
    }
    running[0] ^= 1;
    MemoryStream other(data, size);
    if (size >= running.size() && !ReadSavedSearch(other, running, mostResults).otherPresentation) std::abort();
    return 0;
}
