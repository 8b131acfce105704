// TfEmail: the small modal dialog that sends one feedback mail through SMTP
// and shows the running log of the steps. The exchange runs on a worker
// thread; the dialog only shows its lines and offers Abort.
#pragma once

#include <gtkmm.h>

#include <string>

#include "feedback/mail_requests.h"

namespace quillora {

// Sends the mail with the dialog shown modally over `parent`. True when the
// server accepted the mail. False when it was not sent: then `error` holds
// the text to show the visitor (no server in the presentation, or the
// failing step's log line with the reason), or is empty when the visitor
// pressed Abort. The log of every send of the run stays in the dialog.
bool RunSmtpDialog(Gtk::Window& parent, const SmtpSendRequest& request, std::string& error);

}  // namespace quillora
