// Handing things to the system: files and URIs to their default programs,
// programs beside the executable, a second instance of the program. Every
// program is started with an argument vector; no text ever reaches a shell.
#pragma once

#include <string>
#include <vector>

namespace quillora {

// Opens a URI (http:, mailto:, file:) with the user's default handler.
bool OpenUriWithDefaultHandler(const std::string& uri);
// Opens a local file with the program associated with its type.
bool OpenFileWithDefaultHandler(const std::string& path);
// Starts argv[0] with the rest as its arguments, in `workingDir`.
bool StartProgram(const std::vector<std::string>& argv, const std::string& workingDir);
// Starts another copy of this program on a page of the scheme; of the
// presentation file `presentation` when the program views one that is not
// itself (empty: the program's own).
bool StartSecondInstance(const std::string& schemeUrl, const std::string& presentation = {});

}  // namespace quillora
