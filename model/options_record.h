// The options dialog's saved control values and the options record they
// fill: what a page without saved options starts with, and how the saved
// text forms become the record the compile stores.
#pragma once

#include <map>
#include <string>

#include "archive/stored_options.h"

namespace quillora {

// The sender address the options dialog shows in ebEmailFrom until the
// author types one.
inline constexpr const char* kPlaceholderSender = "feedback@example.com";

// The saved text forms of the options dialog's controls: check boxes save
// their state, radio buttons their selection, edits their text.
inline constexpr const char* kCheckBoxChecked = "cbChecked";
inline constexpr const char* kCheckBoxUnchecked = "cbUnchecked";
inline constexpr const char* kCheckBoxGrayed = "cbGrayed";
inline constexpr const char* kRadioSelected = "True";
inline constexpr const char* kRadioNotSelected = "False";

// Every saved control of the options dialog (named like the control) with
// its initial value in the saved text form: what a page without saved
// options shows before the author changes anything.
std::map<std::string, std::string> InitialDialogValues();

// Fills a record from the saved control values (names compared ignoring
// ASCII case). A control that is missing, or whose text is not one of its
// kind's forms, counts as in its initial state.
TCompilerOptions FillFromDialog(const std::map<std::string, std::string>& controlValues);

}  // namespace quillora
