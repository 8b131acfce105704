#include "feedback/system_mail.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "feedback/mail_text.h"

extern char** environ;

namespace quillora {

namespace {

// Base64 never contains "_", so no encoded part can hold this line.
constexpr const char* kBoundary = "=_quillora_part_=";

bool IsPlainFileName(const std::string& name) {
    for (const unsigned char c : name)
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
    return !name.empty();
}

// The attachment's name as a Content-Disposition parameter: quoted when it
// is plain ASCII, else percent-encoded UTF-8 (RFC 2231).
std::string FileNameParameter(const std::string& path) {
    const std::string name = FileNameOf(path);
    if (IsPlainFileName(name)) return "filename=\"" + name + "\"";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
            c == '_') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return "filename*=UTF-8''" + encoded;
}

bool UsableRecipient(const std::string& recipient) { return !recipient.empty() && !HasLineBreak(recipient); }

// The request with its recipient as the address it stands for.
SystemMailRequest WithRecipientAddress(const SystemMailRequest& request) {
    SystemMailRequest resolved = request;
    resolved.recipient = RecipientAddress(request.recipient);
    return resolved;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

// The program's input as an anonymous in-memory file: no temporary file
// on disk, and no pipe that could block or raise SIGPIPE when the program
// stops reading early.
int InputDescriptor(const std::string& input) {
    const int fd = memfd_create("quillora-mail", MFD_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t done = 0;
    while (done < input.size()) {
        const ssize_t n = write(fd, input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string RecipientAddress(const std::string& entry) {
    const auto open = entry.find('[');
    const auto close = entry.find(']');
    if (open == std::string::npos || close == std::string::npos) return entry;
    std::string address = entry;
    address.erase(close, 1);
    address.erase(open < close ? open : open - 1, 1);
    return address;
}

namespace {

// The message for a request whose recipient is already its address.
std::string BuildMessage(const SystemMailRequest& request) {
    // sendmail reads a local message: lines end in LF alone.
    std::string m;
    if (UsableRecipient(request.recipient)) m += "To: " + request.recipient + "\n";
    if (!request.subject.empty()) m += "Subject: " + EncodeHeaderText(request.subject) + "\n";
    m += "Date: " + MailDate(std::time(nullptr)) + "\n";
    m += "MIME-Version: 1.0\n";
    const std::string textHeaders = "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n";
    if (request.attachments.empty()) {
        m += textHeaders + "\n" + Base64Lines(request.body, "\n");
        return m;
    }
    m += std::string("Content-Type: multipart/mixed; boundary=\"") + kBoundary + "\"\n\n";
    m += std::string("--") + kBoundary + "\n" + textHeaders + "\n" + Base64Lines(request.body, "\n");
    for (const auto& path : request.attachments) {
        std::string bytes;
        ReadWholeFile(path, bytes);
        m += std::string("--") + kBoundary + "\n";
        m += "Content-Type: application/octet-stream\n";
        m += "Content-Transfer-Encoding: base64\n";
        m += "Content-Disposition: attachment; " + FileNameParameter(path) + "\n\n";
        m += Base64Lines(bytes, "\n");
    }
    m += std::string("--") + kBoundary + "--\n";
    return m;
}

}  // namespace

std::string BuildSystemMailMessage(const SystemMailRequest& request) {
    return BuildMessage(WithRecipientAddress(request));
}

SystemMailCommand MakeSystemMailCommand(const SystemMailRequest& original) {
    const SystemMailRequest request = WithRecipientAddress(original);
    SystemMailCommand command;
    const bool recipientUsable = UsableRecipient(request.recipient);
    if (request.showComposeWindow || !recipientUsable) {
        // --utf8: our texts are UTF-8 whatever the locale says. The
        // recipient goes behind --to, so that neither a leading "-" nor a
        // "mailto:" in it is read as an option or a whole mail address URI.
        // The body keeps its line breaks: it is the message text, never a
        // header, and xdg-email percent-encodes it into the mailto: URI.
        command.program = "xdg-email";
        command.argv = {"xdg-email", "--utf8"};
        const std::string subject = StripLineBreaks(request.subject);
        if (!subject.empty()) command.argv.insert(command.argv.end(), {"--subject", subject});
        if (!request.body.empty()) command.argv.insert(command.argv.end(), {"--body", request.body});
        for (const auto& path : request.attachments) command.argv.insert(command.argv.end(), {"--attach", path});
        if (recipientUsable) command.argv.insert(command.argv.end(), {"--to", request.recipient});
        return command;
    }
    // -t: the recipients come from the message's headers; -i: a line with a
    // single dot does not end the message.
    command.program = "sendmail";
    command.argv = {"sendmail", "-t", "-i"};
    command.input = BuildMessage(request);
    return command;
}

std::string FindProgramOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;  // never the current folder
        const std::string candidate = folder + "/" + program;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

int StartSystemMail(const SystemMailRequest& request, int& pidOut) {
    pidOut = -1;
    for (const auto& path : request.attachments) {
        struct stat info {};
        if (HasLineBreak(path) || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return kMailAttachmentNotFound;
    }
    const SystemMailCommand command = MakeSystemMailCommand(request);
    const std::string program = FindProgramOnPath(command.program);
    if (program.empty()) throw EMailUnavailable();

    const int input = InputDescriptor(command.input);
    if (input < 0) return kMailFailure;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    std::vector<std::string> args = command.argv;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input);
    if (spawned != 0) return kMailFailure;
    pidOut = pid;
    return kMailSuccess;
}

int SystemMailResult(int waitStatus) {
    return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0 ? kMailSuccess : kMailFailure;
}

int SendSystemMail(const SystemMailRequest& request) {
    int pid = -1;
    if (const int early = StartSystemMail(request, pid); early != kMailSuccess) return early;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return kMailFailure;
    }
    return SystemMailResult(status);
}

}  // namespace quillora
