// Runs the desktop's mail program for a form action while the window keeps
// drawing and answering: the wait for the program runs the main loop.
#pragma once

#include "feedback/mail_requests.h"

namespace quillora {

// The result number of the send (0 success, 2 failure, 11 attachment not
// found). Raises EMailUnavailable ("MAPI 服务器在本系统不可用") when the
// program the send needs is not on PATH.
int RunSystemMail(const SystemMailRequest& request);

}  // namespace quillora
