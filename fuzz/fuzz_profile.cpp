// libFuzzer target for the profile reader: a .qlp file from anywhere must be
// read or refused with ProfileError, never crash or over-allocate; what is
// read must encode again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compiler/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillora;
    const std::vector<std::uint8_t> bytes(data, data + size);
    try {
        const Profile profile = DecodeProfile(bytes, "fuzz.qlp");
        (void)EncodeProfile(profile);
    } catch (const ProfileError&) {
    }
    return 0;
}
