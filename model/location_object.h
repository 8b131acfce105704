// A page location as search results and history entries carry it: where the
// page is and whether it must open at the top level.
#pragma once

#include <cstdint>
#include <string>

namespace quillora {

struct TLocationObject {
    std::string location;        // a URL (history) or an archive path (search results)
    std::uint8_t frameset = 0;   // 1 = a frameset page: open at the top level

    // Saved searches may carry any byte here; every non-zero one counts.
    bool opensAtTopLevel() const { return frameset != 0; }
    bool operator==(const TLocationObject&) const = default;
};

}  // namespace quillora
