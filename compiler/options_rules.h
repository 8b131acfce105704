// The options dialog's rules that need no window: which controls are enabled
// by which others, what the dialog's tabs are called and which help page
// each has, and the check of the values before they are saved or compiled.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compiler/options_store.h"

namespace quillora {

// The tabs in order, with the help page of each (in the help folder).
struct OptionsTab {
    const char* caption;
    const char* helpPage;
};
const std::vector<OptionsTab>& OptionsTabs();
// The help page of tab `index`, or empty for an index without one.
std::string HelpPageOfTab(int index);

// The text of control `name`, empty when the values lack it.
const std::string& DialogValueOf(const DialogValues& values, const char* name);
// A width or height as the window takes it: a whole number of 1 to 32767 pixels.
bool IsWholePixels(const std::string& text);

// Dependent states, from the dialog's current values.
bool EncryptionKeyEnabled(const DialogValues& values);  // cbEncryptFeedback on
bool SizeFieldsEnabled(const DialogValues& values);     // rbFix or rbStartAt selected
// The tool bar box was clicked: turning it off turns the address bar off
// (the address bar lives in the tool bar); turning it on changes nothing else.
void CoolBarToggled(DialogValues& values, bool on);
// The key field holds at most this many characters; longer text is cut.
std::string LimitEncryptionKey(const std::string& text);

// A field the check found wrong: the control's name, its caption as the
// dialog shows it, and why.
struct FieldProblem {
    std::string control;
    std::string caption;
    std::string reason;
    std::string Message() const;  // "caption (control): reason"
};

// Checks the values the way the compile will use them: an output file in a
// missing or read-only folder (or naming a folder), an icon that is not a
// 766-byte file, a splash screen or logo that is not a readable picture
// (`pictureReadable` decides, since it needs an image loader), a width or
// height that is not a whole number of pixels while a size is selected.
// A translation file that cannot be read or is larger than the viewer reads.
// Empty fields are fine: the compile asks for a missing output file.
std::vector<FieldProblem> CheckDialogValues(const DialogValues& values,
                                            const std::function<bool(const std::string&)>& pictureReadable);

// Why the interface translation file at `path` cannot go into a
// presentation: it cannot be read, is no regular file, or is larger than
// kMaxTranslationFile, which the viewer would ignore. Empty when it is fine.
std::string TranslationFileProblem(const std::string& path);
// The part of it that needs only the size (empty when it is fine), for a
// reader that has the file open already.
std::string TranslationSizeProblem(const std::string& path, std::uint64_t size);

// The feedback key as the cipher takes it: 1 to 56 bytes of its UTF-8
// text (a Chinese character takes 3), checked in bytes because the cipher
// counts bytes. Gives why the key is unusable, or empty when it is fine: a
// key over the limit is refused always, an empty one while encryption is on.
std::string EncryptionKeyProblem(bool encrypt, const std::string& key);
// The same for the dialog's values (cbEncryptFeedback, ebEncryptionKey),
// naming the key field.
std::optional<FieldProblem> CheckEncryptionKey(const DialogValues& values);

}  // namespace quillora
