// --decrypt-feedback / --encrypt-feedback: the decrypt tool of the options
// dialog for scripts, and its counterpart for making enciphered files.
#include <cstdio>
#include <exception>

#include "app/command_registry.h"
#include "feedback/files/data_file.h"

namespace quillora::app {
namespace {

int decryptFeedback(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: quillora --decrypt-feedback KEY FILE...\n");
        return 2;
    }
    // The dialog's tool: the first file that fails ends the run, without the count.
    const std::vector<std::string> files(args.begin() + 1, args.end());
    std::printf("%s\n", DecryptFeedbackFiles(files, args[0]).c_str());
    return 0;
}

int encryptFeedback(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: quillora --encrypt-feedback KEY IN OUT\n");
        return 2;
    }
    EncryptFeedbackFile(args[1], args[2], args[0]);
    return 0;
}

const CommandRegistrar decrypt({"--decrypt-feedback", "KEY FILE...",
                                "decipher feedback data files, each to the same name with .qld", decryptFeedback});
const CommandRegistrar encrypt({"--encrypt-feedback", "KEY IN OUT", "encipher a feedback data file", encryptFeedback});

}  // namespace
}  // namespace quillora::app
