#include "viewer/navigation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "model/ascii.h"
#include "model/url_utils.h"

namespace quillora {

namespace {

using Kind = NavigationDecision::Kind;

NavigationDecision Make(Kind kind) {
    NavigationDecision d;
    d.kind = kind;
    return d;
}

// Addresses the engine makes for itself (empty frames, generated content):
// never anything the system should open.
bool IsEngineInternal(const std::string& url) {
    return StartsWithIgnoreAsciiCase(url, "about:") || StartsWithIgnoreAsciiCase(url, "data:") ||
           StartsWithIgnoreAsciiCase(url, "blob:");
}

// Open with the shell: the link's file part when it is archived, the whole
// link otherwise; a help file takes its contents file along.
NavigationDecision PlanOpenOutside(const std::string& u, const NavigationContext& context) {
    auto d = Make(Kind::OpenOutside);
    const auto text = HasSchemePrefix(u) ? std::string(u.substr(kSchemePrefix.size())) : u;
    auto split = SplitCommandLine(text);
    std::string file = split.command;
    const bool archived = context.access && context.access->Find(file) != nullptr;
    if (!archived) file = text;
    d.parameters = split.parameters;
    if (!file.empty() && file[0] == '>') {
        d.fromDisk = true;
        file = NormalisePath(context.executableDir + "/" + file.substr(1));
    }
    d.path = file;
    if (EqualsIgnoreAsciiCase(FileExtension(file), ".hlp")) {
        d.extraPaths.push_back(file.substr(0, file.size() - 4) + ".cnt");
    }
    return d;
}

NavigationDecision PlanProgram(const std::string& commandLine, const NavigationContext& context) {
    const auto split = SplitCommandLine(commandLine);
    const std::string root = RemoveTrailingSeparator(context.executableDir);
    if (split.command.empty() || root.empty()) return Make(Kind::Cancel);
    const auto program = NormalisePath(root + "/" + split.command);
    // Only programs beside the executable (or in folders below it) start.
    if (program.size() <= root.size() + 1 || program.compare(0, root.size() + 1, root + "/") != 0)
        return Make(Kind::Cancel);
    // A document beside the executable (">readme.txt") cannot be started
    // itself: it opens in the program the system has for its type.
    struct stat st {};
    if (::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(program.c_str(), X_OK) != 0) {
        auto d = Make(Kind::OpenOutside);
        d.fromDisk = true;
        d.path = program;
        d.parameters = split.parameters;
        return d;
    }
    auto d = Make(Kind::StartProgram);
    d.argv.push_back(program);
    for (auto& argument : SplitArguments(split.parameters)) d.argv.push_back(std::move(argument));
    d.workingDir = RemoveTrailingSeparator(FolderPart(program));
    d.path = program;
    return d;
}

}  // namespace

std::optional<std::size_t> FindFormAction(const std::string& url) {
    static constexpr std::array<std::string_view, 13> kKeywords{
        "PRINT?", "PRINTC?", "STACK?", "STACKF?", "FILE?", "FILEC?", "SMTP?",
        "SMTPC?", "SMAPI?", "SMAPIC?", "MAPI?", "MAPIC?", "GENERATE"};
    const auto upper = ToUpperAscii(url);
    for (const auto keyword : kKeywords) {
        const auto at = upper.find(keyword);
        if (at != std::string::npos) return at;
    }
    return std::nullopt;
}

NavigationDecision DecideNavigation(const NavigationRequest& request, const NavigationContext& context) {
    const std::string& url = request.url;
    // 1. Hash commands, compared exactly: "#qlback" stays an anchor.
    if (auto command = ParseHashCommand(url)) {
        auto d = Make(Kind::RunCommand);
        d.command = *command;
        return d;
    }
    if (url == "about:NavigationCanceled") return Make(Kind::Cancel);
    if (IsEngineInternal(url)) return Make(Kind::Proceed);

    const auto u = UrlToPath(url);
    // 3. Anchors, script links, .dll and .cgi addresses.
    if (IsPassThroughLink(u)) return Make(Kind::Proceed);

    // 5. A folder address opens the folder's page named like the home page.
    if (!url.empty() && (url.back() == '/' || url.back() == '\\') && !context.homePagePath.empty() &&
        HasSchemePrefix(url)) {
        auto d = Make(Kind::Redirect);
        d.url = url + PathToUrl(FileNamePart(context.homePagePath)).substr(kSchemePrefix.size());
        d.path = ArchiveUrlToPath(d.url);
        // The viewer opens this page itself, so it goes to the default
        // target frame of the presentation.
        d.frame = context.targetFrame;
        return d;
    }

    // 6. A form sent to an action: the scheme handler refuses the post (the
    // page stays) and hands it to the form actions.
    if (request.formSubmission && FindFormAction(url)) return Make(Kind::FormPost);

    // 7. Archived documents that another program shows.
    const ArchivedKeyTest isArchived = [&](const std::string& key) {
        return context.access && context.access->Find(key) != nullptr;
    };
    if (IsOutsideDocument(u, context.viewerMode, isArchived)) return PlanOpenOutside(u, context);

    // 8. Other schemes go to the system's default handler, as the page wrote them.
    if (IsOtherSchemeLink(u)) {
        auto d = Make(Kind::OpenExternalUri);
        d.url = url;
        return d;
    }

    // 9. Programs beside the executable.
    if (auto commandLine = ProgramLinkCommand(url)) return PlanProgram(*commandLine, context);

    // 10. An ordinary page of the presentation (or of the site on disk).
    return Make(Kind::Proceed);
}

}  // namespace quillora
