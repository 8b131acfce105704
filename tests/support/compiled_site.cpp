/*
 * Compiles a small site in a temporary folder with the real compile pipeline. The constructor
 * writes each page below site/, writes a program file, and compiles site/index.htm into output.
 * key gives the name a page is stored under.
 */
#include "support/compiled_site.h"

#include <stdexcept>

#include "archive/io/ascii.h"
#include "compiler/compile_pipeline.h"

namespace quillora::test {

CompiledSite::CompiledSite(const std::map<std::string, std::string>& pages, const TCompilerOptions& options,
                           bool searchIndex) {
    for (const auto& [name, text] : pages) writeFile(dir.file("site/" + name), text);
    // The job needs an executable path. These bytes only precede the stored items.
    writeFile(dir.file("program"), "not a program, only the bytes ahead of the items");
    CompileJob job;
    job.pagePath = dir.file("site/index.htm");
    job.outputPath = output;
    job.executablePath = dir.file("program");
    job.options = options;
    job.searchIndex = searchIndex;
    // Throwing stops the test at once, instead of letting it run against a missing or partial
    // output.
    if (!CompilePipeline().Compile(job).complete) throw std::runtime_error("fixture did not compile");
}

// The stored key is the page's full path inside the temporary folder, passed through ToLowerAscii.
std::string CompiledSite::key(const std::string& name) const { return ToLowerAscii(dir.file("site/" + name)); }

}  // namespace quillora::test
