// What a form's mail actions hand to the two senders: the SMTP dialog and the
// desktop's own mail program. Both are filled by the form action code and
// carry texts that came from form data, captions or options, so every sender
// must keep CR and LF out of headers and program arguments.
#pragma once

#include <string>
#include <vector>

namespace quillora {

// Mail through the SMTP server the presentation carries.
struct SmtpSendRequest {
    bool attachmentMode = true;  // the data file as an attachment; otherwise its lines are the body
    std::string recipient;       // the action's parameter
    std::string dataFilePath;    // the temporary data file
    std::string windowCaption;   // the main window's caption, for the subject
    std::string server;          // "host" or "host:port"
    std::string from;            // the sender address of the presentation
};

// Mail through the desktop's mail program (compose window or none).
struct SystemMailRequest {
    bool showComposeWindow = true;
    std::string subject;
    std::string recipient;
    std::string body;
    std::vector<std::string> attachments;  // full paths
};

}  // namespace quillora
