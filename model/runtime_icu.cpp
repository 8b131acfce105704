#include "model/runtime_icu.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <string>

namespace quillora {

namespace {

// The oldest ICU with ucol_strcollUTF8 is 50; the newest is a guess with
// room for the coming years.
constexpr int kOldestVersion = 50;
constexpr int kNewestVersion = 120;

constexpr const char kLibraryStem[] = "libicui18n.so.";

// The major version in a path ending in "libicui18n.so.N" or
// "libicui18n.so.N.M"; 0 for any other path.
int VersionOfPath(const char* path) {
    const std::string text = path ? path : "";
    const std::size_t stem = text.rfind(kLibraryStem);
    if (stem == std::string::npos) return 0;
    const std::size_t start = stem + sizeof kLibraryStem - 1;
    std::size_t end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - start < 4) ++end;
    if (end == start || (end < text.size() && text[end] != '.')) return 0;
    return std::atoi(text.substr(start, end - start).c_str());
}

int LoadedVersionCallback(dl_phdr_info* info, std::size_t, void* data) {
    const int version = VersionOfPath(info->dlpi_name);
    if (version == 0) return 0;
    *static_cast<int*>(data) = version;
    return 1;
}

// The version of an ICU the process has loaded already, 0 for none.
int LoadedVersion() {
    int version = 0;
    ::dl_iterate_phdr(LoadedVersionCallback, &version);
    return version;
}

void* Symbol(void* library, const char* name, int version) {
    const std::string suffixed = std::string(name) + "_" + std::to_string(version);
    if (void* symbol = ::dlsym(library, suffixed.c_str())) return symbol;
    return ::dlsym(library, name);  // an ICU built without versioned symbols
}

// The collation functions of one ICU version, when it is installed whole.
bool LoadVersion(int version, IcuCollation& api) {
    const std::string name = kLibraryStem + std::to_string(version);
    void* library = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) return false;
    api.open = reinterpret_cast<IcuCollation::Open>(Symbol(library, "ucol_open", version));
    api.compareUtf8 = reinterpret_cast<IcuCollation::Compare>(Symbol(library, "ucol_strcollUTF8", version));
    api.close = reinterpret_cast<IcuCollation::Close>(Symbol(library, "ucol_close", version));
    if (api.open && api.compareUtf8 && api.close) return true;  // the library stays loaded for good
    ::dlclose(library);
    api = {};
    return false;
}

IcuCollation Load() {
    IcuCollation api;
    const int loaded = LoadedVersion();
    if (loaded != 0 && LoadVersion(loaded, api)) return api;
    for (int version = kNewestVersion; version >= kOldestVersion; --version) {
        if (version != loaded && LoadVersion(version, api)) return api;
    }
    return {};
}

}  // namespace

const IcuCollation* RuntimeIcuCollation() {
    static const IcuCollation api = Load();
    return api.open ? &api : nullptr;
}

}  // namespace quillora
