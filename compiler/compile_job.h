// The job one compile of a page runs, made from the page's saved options the
// same way for the command line and the authoring window, so that both write
// the same presentation for the same page and options.
#pragma once

#include <string>

#include "compiler/compile_pipeline.h"
#include "compiler/options_store.h"

namespace quillora {

// `pagePath` is absolute. A saved output name without a folder lies beside
// the home page; `outputOverride`, when not empty, replaces the saved output.
// The identifier is read again from the store at `storePath` just before the
// directory block is written (an OK or an import during a long compile
// gives the presentation its identity); when that store is away, the one in
// `settings` is kept.
CompileJob MakeCompileJob(const std::string& pagePath, const CompileSettings& settings,
                          const std::string& storePath, const std::string& outputOverride = {});

}  // namespace quillora
