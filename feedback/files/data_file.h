// Feedback data files: the collected name=value lines, each ended by CR LF,
// plain (".qld") or enciphered with the feedback cipher (".qle", same
// length, no header). Named files are written beside their target and
// renamed into place; the temporary file for mail is created exclusively,
// readable by its owner only, in the program's private temporary folder.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

// A key that deciphers a feedback file into something that is not text.
struct EWrongFeedbackKey : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kPlainDataExtension = ".qld";
inline constexpr const char* kEncryptedDataExtension = ".qle";

struct DataFileSettings {
    bool encrypt = false;     // EncryptFeedback
    std::string key;          // EncryptionKey
};

// The lines, each followed by CR LF.
std::string DataFileText(const std::vector<std::string>& lines);
// The file's bytes: the text, enciphered when the settings say so. Throws
// EBlowfishKeyError for an unusable key.
std::vector<std::uint8_t> DataFileBytes(const std::vector<std::string>& lines, const DataFileSettings& settings);

// Writes the file under `path` (whatever its extension). Nothing is written
// when the key is unusable.
void SaveDataFile(const std::string& path, const std::vector<std::string>& lines, const DataFileSettings& settings);

// A fresh temporary data file in `folder` (the private temporary folder):
// a decimal name of at most 8 digits with the form's extension, created
// with O_EXCL and mode 0600. Returns its path.
std::string WriteTempDataFile(const std::string& folder, const std::vector<std::string>& lines,
                              const DataFileSettings& settings);

// The decrypt tool. `path` with its extension replaced by ".qld" (appended
// when it has none).
std::string DecryptedName(const std::string& path);
// One deciphered file: where it went and how the key was taken.
struct DecryptedFile {
    std::string output;       // DecryptedName(path)
    bool keyInGb18030 = false;  // the key text's GB18030 bytes fitted, not its UTF-8 ones
    bool textConverted = false;  // the data was GB18030 text and is written in UTF-8
};
// Deciphers one file with the key text into DecryptedName(path). The key is
// tried as typed (UTF-8) and, for files enciphered on a Chinese Windows
// system, in GB18030; the one whose result is text wins, and the text is
// written in UTF-8. When neither gives text the key is wrong: nothing is
// written and EWrongFeedbackKey is thrown. A file already named ".qld" is
// refused rather than replaced by its own deciphered bytes, so that a
// second run cannot destroy the data.
DecryptedFile DecryptFeedbackFile(const std::string& path, std::string_view keyText);
// The tool's closing message for `count` files.
std::string DecryptSummary(std::size_t count);
// The decrypt tool's work for the files chosen in its dialog, in their
// order, with the key text the options dialog holds: the first file that
// fails (key, reading, writing) ends it with that error, without the
// count. Returns the closing message, with a line for each file whose key
// or text needed the Windows code page.
std::string DecryptFeedbackFiles(const std::vector<std::string>& paths, std::string_view keyText);
// Enciphers a plain file into `out` with the key text (for scripts).
void EncryptFeedbackFile(const std::string& in, const std::string& out, std::string_view keyText);

}  // namespace quillora
