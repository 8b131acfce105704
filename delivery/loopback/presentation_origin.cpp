#include "delivery/loopback/presentation_origin.h"

#include <cstdint>

namespace quillora {

LoopbackOrigin PresentationOrigin(const PresentationId& identifier) {
    // FNV-1a: every byte of the identifier moves every part of the origin,
    // whichever bytes of it its maker varies.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const auto byte : identifier) {
        h ^= byte;
        h *= 0x100000001b3ull;
    }
    // 127.0.x.x holds the addresses others use (127.0.0.1, 127.0.0.53 of
    // the resolver, 127.0.1.1 of the host name); the last byte is neither 0
    // nor 255, which some programs take for a network or a broadcast.
    const unsigned second = 1 + static_cast<unsigned>(h & 0xff) % 255;
    const unsigned third = static_cast<unsigned>(h >> 8 & 0xff);
    const unsigned fourth = 1 + static_cast<unsigned>(h >> 16 & 0xff) % 254;
    LoopbackOrigin origin;
    origin.address = "127." + std::to_string(second) + "." + std::to_string(third) + "." + std::to_string(fourth);
    origin.port = 10000 + static_cast<int>((h >> 32) % 22000);
    return origin;
}

}  // namespace quillora
