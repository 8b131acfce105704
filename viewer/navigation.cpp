#include "viewer/navigation.h"

#include <array>
#include <string_view>

#include "archive/io/ascii.h"
#include "archive/io/path_parts.h"
#include "feedback/texts/form_keywords.h"
#include "model/url_utils.h"
#include "viewer/beside_executable.h"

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

// The archived path a link's path names, found the way the scheme handler
// finds pages (a leading separator means the home page's folder).
std::optional<std::string> FindArchived(const std::string& path, const NavigationContext& context) {
    if (!context.access) return std::nullopt;
    return context.access->FindLink(path, context.homePagePath);
}

// Open with the shell: the link's file part when it is archived, the whole
// link otherwise; a help file takes its contents file along.
NavigationDecision PlanOpenOutside(const std::string& u, const NavigationContext& context) {
    auto d = Make(Kind::OpenOutside);
    const auto text = HasSchemePrefix(u) ? std::string(u.substr(kSchemePrefix.size())) : u;
    auto split = SplitCommandLine(text);
    std::string file;
    if (auto archived = FindArchived(split.command, context)) {
        file = *archived;
    } else {
        auto whole = FindArchived(text, context);
        file = whole ? *whole : text;
    }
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
    // Decided on the file's real path: it must not lead out of the
    // executable's folder, and only a real program is started; a document
    // (">readme.txt", executable or not) opens in its default program.
    const auto file = ClassifyBesideExecutable(program, root);
    if (file.kind == BesideFile::Kind::Refused) {
        auto d = Make(Kind::Cancel);
        d.path = program;
        d.reason = file.reason;
        return d;
    }
    if (file.kind == BesideFile::Kind::Document) {
        auto d = Make(Kind::OpenOutside);
        d.fromDisk = true;
        d.path = file.realPath;
        d.parameters = split.parameters;
        return d;
    }
    auto d = Make(Kind::StartProgram);
    d.argv.push_back(file.realPath);
    for (auto& argument : SplitArguments(split.parameters)) d.argv.push_back(std::move(argument));
    d.workingDir = RemoveTrailingSeparator(FolderPart(program));
    d.path = program;
    return d;
}

}  // namespace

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
    // What the link names on disk or in the archive: "search.html?q=x" is
    // search.html, and the page's scripts still see the query, which the
    // browser keeps on the URL it loads.
    const auto file = UrlToFilePath(url);
    // 3. Anchors, script links, .dll and .cgi addresses (with or without a query).
    if (IsPassThroughLink(u) || IsPassThroughLink(file)) return Make(Kind::Proceed);

    // 5. A folder address names the folder's page, named like the home
    // page. The scheme handler serves that page for the folder's address,
    // so the navigation goes on in the frame it was meant for (a menu link
    // with a target, a frame's src) rather than over the whole window.
    const auto parts = SplitUrlSuffix(url);
    const auto& address = parts.address;
    if (!address.empty() && (address.back() == '/' || address.back() == '\\') && !context.homePagePath.empty() &&
        HasSchemePrefix(address)) {
        auto d = Make(Kind::Proceed);
        d.url = address + PathToUrl(FileNamePart(context.homePagePath)).substr(kSchemePrefix.size()) + parts.suffix;
        d.path = ArchiveUrlToPath(SplitUrlSuffix(d.url).address);
        return d;
    }

    // 6. A form sent to an action: the scheme handler refuses the post (the
    // page stays) and hands it to the form actions.
    if (request.formSubmission && FindFormAction(url)) return Make(Kind::FormPost);

    // 7. Archived documents that another program shows.
    const ArchivedKeyTest isArchived = [&](const std::string& key) {
        return FindArchived(key, context).has_value();
    };
    if (IsOutsideDocument(file, context.viewerMode, isArchived)) return PlanOpenOutside(file, context);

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
