// What a save dialog does with the name the user confirmed. The dialog adds
// its default extension to a name typed without one, so the question about
// replacing an existing file has to be asked about that final name: asked
// about the typed name, "results" would be checked while "results.qls" is
// written over without a word.
#pragma once

#include <string>
#include <string_view>

namespace quillora {

struct SaveTarget {
    enum class Step {
        Save,          // nothing there yet: write `path`
        AskOverwrite,  // `path` exists: write it only when the user agrees
        ChooseAgain,   // not a file name (a pattern such as "*.qld", a folder): show the dialog again
    };
    Step step = Step::ChooseAgain;
    std::string path;  // the chosen name with the default extension when it had none
};

// `defaultExtension` with its dot (".qls"), or empty for none. A file name
// without a dot gets the extension; any other is kept as it was typed.
SaveTarget DecideSaveTarget(std::string_view chosen, std::string_view defaultExtension);

}  // namespace quillora
