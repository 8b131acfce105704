/*
 * Checks the option values a compile can still go on with and turns each unusable one into a note
 * text. Splash and logo files are tested by their first bytes against known picture signatures.
 * The width and height texts are tested only while the size fields are enabled. CompileGoesOnWith
 * names the controls that are treated this way.
 */
#include "compiler/compile_notes.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string_view>

#include "compiler/options_rules.h"

namespace quillora {

bool LooksLikePicture(const std::string& path) {
    struct stat st {};
    // A missing path, a folder or a device is rejected before anything is read.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream file(path, std::ios::binary);
    char head[16] = {};
    file.read(head, sizeof head);
    // gcount limits the view to the bytes actually read, so a file shorter than a signature never
    // matches it.
    const std::string_view h(head, static_cast<std::size_t>(file.gcount()));
    const auto starts = [&](std::string_view magic) { return h.substr(0, magic.size()) == magic; };
    using namespace std::string_view_literals;
    // The WebP test needs at least 12 bytes, because "WEBP" sits at offsets 8 to 11 after "RIFF".
    return starts("BM"sv) || starts("\x89PNG\r\n\x1a\n"sv) || starts("\xFF\xD8\xFF"sv) || starts("GIF87a"sv) ||
           starts("GIF89a"sv) || starts("\0\0\1\0"sv) || starts("\0\0\2\0"sv) || starts("II*\0"sv) ||
           starts("MM\0*"sv) || (starts("RIFF"sv) && h.size() >= 12 && h.substr(8, 4) == "WEBP"sv) ||
           starts("/* XPM */"sv);
}

bool CompileGoesOnWith(const std::string& control) {
    // Matching is exact and case-sensitive.
    for (const char* name : {"ebIcon", "ebSplashScreen", "ebLogo", "Wide", "High"})
        if (control == name) return true;
    return false;
}

std::vector<std::string> CompileNotes(const CompileSettings& settings) {
    std::vector<std::string> notes;
    // An empty path means no file was chosen, so it gets no note.
    if (!settings.splashFile.empty() && !LooksLikePicture(settings.splashFile))
        notes.push_back("飞溅屏幕 (ebSplashScreen): " + settings.splashFile +
                        " is not a readable picture; the presentation shows no splash screen");
    if (!settings.logoFile.empty() && !LooksLikePicture(settings.logoFile))
        notes.push_back("徽标 (ebLogo): " + settings.logoFile +
                        " is not a readable picture; the presentation keeps its own logo");
    if (SizeFieldsEnabled(settings.values)) {
        const struct {
            const char* control;
            const char* caption;
            // The record's value, which the note names as what the presentation takes instead.
            std::int32_t taken;
        } sizes[] = {{"Wide", "宽度", settings.options.WindowWidth}, {"High", "高度", settings.options.WindowHeight}};
        for (const auto& size : sizes) {
            const std::string& text = DialogValueOf(settings.values, size.control);
            // For example, if the typed width is "80x" and the record holds 800, the note ends
            // with "the presentation takes 800".
            if (!IsWholePixels(text))
                notes.push_back(std::string(size.caption) + " (" + size.control + "): \"" + text +
                                "\" is not a whole number of pixels (1 to 32767); the presentation takes " +
                                std::to_string(size.taken));
        }
    }
    // Notes come in a fixed order: splash screen, logo, width, height.
    return notes;
}

}  // namespace quillora
