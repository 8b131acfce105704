/*
 * Holds the options dialog's logic that works on its name-to-text value map alone: value lookups,
 * enabling rules, the key length cut and the checks run before saving or compiling.
 * CheckDialogValues gathers FieldProblem entries field by field, in a fixed order, with at most
 * one problem per field. File checks use stat and access on the paths as given. Pictures are
 * judged only by the caller's pictureReadable.
 */
#include "compiler/options_rules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "archive/presentation.h"
#include "model/options_record.h"

namespace quillora {

// The static empty string lets a missing name return a reference that stays valid after the call.
const std::string& DialogValueOf(const DialogValues& values, const char* name) {
    static const std::string empty;
    const auto it = values.find(name);
    return it == values.end() ? empty : it->second;
}

bool IsWholePixels(const std::string& text) {
    // Allowing at most five digits keeps stoi from overflowing. "99999" passes this and the digit
    // test, then fails the range. Leading zeros are accepted: "007" gives 7, while "00000" gives 0
    // and is refused.
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const int n = std::stoi(text);
    return n >= 1 && n <= 32767;
}

namespace {

bool Selected(const DialogValues& values, const char* name) { return DialogValueOf(values, name) == kRadioSelected; }

// UTF-8 characters, not bytes: the key is typed text.
std::size_t CharacterCount(const std::string& text) {
    // Counts every byte that is not a continuation byte (10xxxxxx): "中a" is four bytes but two
    // characters.
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

// Built once; the order is the tab order, and HelpPageOfTab indexes it.
const std::vector<OptionsTab>& OptionsTabs() {
    static const std::vector<OptionsTab> tabs = {
        {"常规(_G)", "general.htm"},  {"功能性(_F)", "function.htm"}, {"外观(_A)", "appearan.htm"},
        {"杂项(_B)", "branding.htm"}, {"反馈(_E)", "feedback.htm"},   {"目录(_D)", "director.htm"},
    };
    return tabs;
}

std::string HelpPageOfTab(int index) {
    const auto& tabs = OptionsTabs();
    // A negative or too-large index gives an empty page instead of throwing.
    if (index < 0 || static_cast<std::size_t>(index) >= tabs.size()) return {};
    return tabs[static_cast<std::size_t>(index)].helpPage;
}

bool EncryptionKeyEnabled(const DialogValues& values) {
    return DialogValueOf(values, "cbEncryptFeedback") == kCheckBoxChecked;
}

bool SizeFieldsEnabled(const DialogValues& values) { return Selected(values, "rbFix") || Selected(values, "rbStartAt"); }

void CoolBarToggled(DialogValues& values, bool on) {
    values["cbCoolBar"] = on ? kCheckBoxChecked : kCheckBoxUnchecked;
    // Turning the tool bar on leaves cbAdBar as it is, so an address bar switched off earlier
    // stays off.
    if (!on) values["cbAdBar"] = kCheckBoxUnchecked;
}

std::string LimitEncryptionKey(const std::string& text) {
    // Text within the limit comes back as it is.
    if (CharacterCount(text) <= kEncryptionKeyLimit) return text;
    std::size_t chars = 0, i = 0;
    // Stops at the lead byte of character kEncryptionKeyLimit + 1, so the cut never splits a
    // multi-byte character and keeps every continuation byte of the last kept character. This
    // limit counts characters, while EncryptionKeyProblem applies the same constant to bytes.
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == kEncryptionKeyLimit) break;
            ++chars;
        }
    }
    return text.substr(0, i);
}

std::string FieldProblem::Message() const { return caption + " (" + control + "): " + reason; }

std::vector<FieldProblem> CheckDialogValues(const DialogValues& values,
                                            const std::function<bool(const std::string&)>& pictureReadable) {
    std::vector<FieldProblem> problems;
    auto problem = [&](const char* control, const char* caption, std::string reason) {
        problems.push_back({control, caption, std::move(reason)});
    };

    const std::string& output = DialogValueOf(values, "ebOutputFile");
    if (!output.empty()) {
        namespace fs = std::filesystem;
        const fs::path path(output);
        const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
        struct stat st {};
        if (!path.is_absolute()) {
            // A name alone lies beside the home page; the compile finds that folder.
        } else if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            problem("ebOutputFile", "输出可执行文件", "the folder " + folder + " does not exist");
        } else if (::access(folder.c_str(), W_OK) != 0) {
            problem("ebOutputFile", "输出可执行文件", "the folder " + folder + " is read-only");
        } else if (::stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            problem("ebOutputFile", "输出可执行文件", output + " is not a file");
        }
    }

    const std::string& icon = DialogValueOf(values, "ebIcon");
    if (!icon.empty()) {
        struct stat st {};
        // 766 is kIconFileSize, the size WriteExecutableCopy requires before it replaces the icon.
        if (::stat(icon.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            problem("ebIcon", "图标", icon + " cannot be read");
        } else if (st.st_size != 766) {
            problem("ebIcon", "图标",
                    "a 16-colour 32 x 32 icon file has 766 bytes; " + icon + " has " + std::to_string(st.st_size));
        }
    }

    // Without a pictureReadable function, every non-empty picture path is reported.
    for (const auto& [control, caption] : {std::pair{"ebSplashScreen", "飞溅屏幕"}, {"ebLogo", "徽标"}}) {
        const std::string& file = DialogValueOf(values, control);
        if (!file.empty() && !(pictureReadable && pictureReadable(file)))
            problem(control, caption, file + " is not a readable picture");
    }

    if (const std::string& translation = DialogValueOf(values, "ebTranslationFile"); !translation.empty()) {
        if (std::string reason = TranslationFileProblem(translation); !reason.empty())
            problem("ebTranslationFile", "界面转换文件", std::move(reason));
    }

    // Width and height are checked only while rbFix or rbStartAt is selected; otherwise their text
    // is left alone.
    if (SizeFieldsEnabled(values)) {
        for (const auto& [control, caption] : {std::pair{"Wide", "宽度"}, {"High", "高度"}}) {
            const std::string& text = DialogValueOf(values, control);
            if (!IsWholePixels(text))
                problem(control, caption, "\"" + text + "\" is not a whole number of pixels (1 to 32767)");
        }
    }

    return problems;
}

std::string TranslationFileProblem(const std::string& path) {
    struct stat st {};
    // A missing path and a path naming a folder or device give the same reason.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return path + " cannot be read";
    return TranslationSizeProblem(path, static_cast<std::uint64_t>(st.st_size));
}

std::string TranslationSizeProblem(const std::string& path, std::uint64_t size) {
    // A file of exactly kMaxTranslationFile bytes is accepted.
    if (size <= kMaxTranslationFile) return {};
    return path + " has " + std::to_string(size) + " bytes; the viewer reads a translation file of at most " +
           std::to_string(kMaxTranslationFile) + " bytes (4 MiB) and would ignore it";
}

std::string EncryptionKeyProblem(bool encrypt, const std::string& key) {
    const std::string limit = "the cipher takes a key of 1 to " + std::to_string(kEncryptionKeyLimit) +
                              " bytes (a Chinese character takes 3)";
    // Length is checked first, in bytes, so an over-long key is reported even with encryption off.
    // An empty key is a problem only while encryption is on.
    if (key.size() > kEncryptionKeyLimit) return "the key has " + std::to_string(key.size()) + " bytes; " + limit;
    if (encrypt && key.empty()) return "encryption is on but the key is empty; " + limit;
    return {};
}

std::optional<FieldProblem> CheckEncryptionKey(const DialogValues& values) {
    // Reads the encryption box and the key field; gives nullopt when EncryptionKeyProblem finds
    // nothing.
    const std::string reason =
        EncryptionKeyProblem(DialogValueOf(values, "cbEncryptFeedback") == kCheckBoxChecked, DialogValueOf(values, "ebEncryptionKey"));
    if (reason.empty()) return std::nullopt;
    return FieldProblem{"ebEncryptionKey", "密钥", reason};
}

}  // namespace quillora
