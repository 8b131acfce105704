/*
 * Builds a CompileJob from a page's saved CompileSettings. It copies the settings' fields and
 * places a relative output path beside the home page. It works out the compile notes and attaches
 * a callback that reads the identifier from the registry store again each time the pipeline calls
 * it.
 */
#include "compiler/compile_job.h"

#include <filesystem>

#include "compiler/compile_notes.h"
#include "model/registry_store.h"

namespace quillora {

CompileJob MakeCompileJob(const std::string& pagePath, const CompileSettings& settings,
                          const std::string& storePath, const std::string& outputOverride) {
    CompileJob job;
    job.pagePath = pagePath;
    // An empty result stays empty here and is not joined to the page's folder.
    job.outputPath = outputOverride.empty() ? settings.outputFile : outputOverride;
    if (!job.outputPath.empty() && std::filesystem::path(job.outputPath).is_relative()) {
        // For example, page "/site/index.htm" with output "../out/show.exe" gives "/out/show.exe",
        // because lexically_normal folds the "..".
        job.outputPath = (std::filesystem::path(pagePath).parent_path() / job.outputPath).lexically_normal().string();
    }
    job.iconPath = settings.iconFile;
    job.embeddedFonts = settings.embedFonts;
    // Without the search function the index would only take room.
    job.searchIndex = settings.searchIndex && settings.options.SearchAllowed;
    job.additionalDirectories = settings.additionalDirectories;
    job.smtpServer = settings.smtpServer;
    job.splashFile = settings.splashFile;
    job.logoFile = settings.logoFile;
    job.splashTimeMs = settings.splashTimeMs;
    job.translationFile = settings.translationFile;
    job.options = settings.options;
    job.notes = CompileNotes(settings);
    if (settings.identifier) job.identifier = *settings.identifier;
    // The paths are captured by value, so the callback stays usable after the caller's strings are
    // gone. A StoreError gives nullopt, and the pipeline then keeps the identifier copied from
    // settings.
    job.readIdentifier = [pagePath, storePath]() -> std::optional<PresentationId> {
        try {
            RegistryStore latest(storePath);
            return ReadIdentifier(latest, pagePath);
        } catch (const StoreError&) {
            return std::nullopt;
        }
    };
    return job;
}

}  // namespace quillora
