// Mail through the desktop's own mail program: the compose window through
// `xdg-email`, or no window at all through `sendmail -t -i` with a message
// we build. Programs are started with an argument vector, never a shell.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "feedback/mail_requests.h"

namespace quillora {

inline constexpr const char* kMailUnavailableMessage = "MAPI 服务器在本系统不可用";

// Result numbers with their meaning in the mail interface the form actions
// were written for.
enum SystemMailCode : int {
    kMailSuccess = 0,
    kMailUserAbort = 1,
    kMailFailure = 2,
    kMailLogonFailure = 3,
    kMailAttachmentNotFound = 11,
};

// Raised when the program a send needs is not on PATH.
class EMailUnavailable : public std::runtime_error {
public:
    EMailUnavailable() : std::runtime_error(kMailUnavailableMessage) {}
};

// The program and its arguments for one send, and what goes to its input.
struct SystemMailCommand {
    std::string program;            // "xdg-email" or "sendmail"
    std::vector<std::string> argv;  // argv[0] is the program name
    std::string input;              // the message for sendmail; empty for xdg-email
};

// The address a recipient entry stands for. An address written in square
// brackets ("[joe@example.org]") is used as written: the first "]" and the
// first "[" are removed when the entry holds both. Other entries are kept.
std::string RecipientAddress(const std::string& entry);

// Decides how a request is sent. A recipient holding CR or LF cannot be an
// address; it is left out, and a mail without recipient always opens the
// compose window so that the visitor can add one.
SystemMailCommand MakeSystemMailCommand(const SystemMailRequest& request);

// The complete message `sendmail -t -i` reads: headers, then the body as a
// text part and each attachment as a base64 part named by its file name.
std::string BuildSystemMailMessage(const SystemMailRequest& request);

// The full path of `program` in the folders of PATH, or "" when absent.
std::string FindProgramOnPath(const std::string& program);

// Starts the program for a send without waiting for it: gives 0 and its
// process id, or a result number when nothing was started (11 for a
// missing attachment, 2 when the program could not be started). Raises
// EMailUnavailable when the program is not on PATH. The caller waits for
// the process and passes its wait status to SystemMailResult.
int StartSystemMail(const SystemMailRequest& request, int& pid);

// The result number for the program's wait status: 0 when it exited with
// status 0, otherwise failure.
int SystemMailResult(int waitStatus);

// Sends and gives the result number. Checks the attachments first (result
// 11 when one is missing), raises EMailUnavailable when the program is not
// on PATH, then runs it and waits for it: its exit status 0 gives success,
// anything else failure.
int SendSystemMail(const SystemMailRequest& request);

}  // namespace quillora
