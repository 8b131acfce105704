// The navigation dispatcher: what becomes of each navigation of the main
// browser, decided before anything is requested. The window carries the
// decision out (delivery/webkit and viewer/gtk); nothing here touches GTK.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/access.h"
#include "viewer/hash_commands.h"

namespace quillora {

struct NavigationContext {
    const ArchiveAccess* access = nullptr;  // the archive's name list (viewer mode)
    bool viewerMode = false;
    std::string homePagePath;   // no scheme prefix
    std::string executableDir;  // no trailing "/"
};

struct NavigationRequest {
    std::string url;              // as the browser reports it (percent-encoded)
    bool formSubmission = false;  // the browser says a form is being sent
};

struct NavigationDecision {
    enum class Kind {
        Proceed,          // the browser loads it (for a folder address, `url` and `path`
                          // name the folder's page that the scheme handler serves)
        RunCommand,       // cancel; run `command` after the event has returned
        Cancel,           // cancel, nothing else (`reason` says why, when there is one)
        FormPost,         // let it through: the scheme handler refuses the post, the form action runs
        OpenOutside,      // cancel; extract `path` (beside the executable when `fromDisk`) and open it
                          // with its default program; `extraPaths` are extracted beside it
        OpenExternalUri,  // cancel; open `url` with the system's default handler
        StartProgram,     // cancel; start `argv` in `workingDir` (a file beside the
                          // executable that is no program is opened as OpenOutside)
    };
    Kind kind = Kind::Proceed;
    HashCommand command = HashCommand::Back;
    std::string url;
    std::string path;
    std::string reason;
    bool fromDisk = false;
    std::vector<std::string> extraPaths;
    std::string parameters;  // the link's parameter text (kept for the record; see OpenOutside)
    std::vector<std::string> argv;
    std::string workingDir;
};

NavigationDecision DecideNavigation(const NavigationRequest& request, const NavigationContext& context);

}  // namespace quillora
