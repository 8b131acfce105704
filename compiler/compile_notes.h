// What a compile tells the author about option values that it cannot use as
// they stand, and then goes on. The command line and the window make the
// same notes from the same values (the pipeline reports them as warnings),
// so that both compile what the other compiles, into the same bytes.
#pragma once

#include <string>
#include <vector>

#include "compiler/options_store.h"

namespace quillora {

// A splash screen or logo that is not a picture (the presentation then
// shows no splash screen, or keeps its own logo), and a width or height that
// is not a whole number of pixels while a size is selected (the window then
// takes the record's value, 800 x 600 for text that is no number). The
// icon is told about by the executable copy, which reads it.
std::vector<std::string> CompileNotes(const CompileSettings& settings);

// True for the controls whose wrong values a compile only tells about:
// the icon, the splash screen, the logo, the width and the height.
bool CompileGoesOnWith(const std::string& control);

// True when the file begins the way a picture that the viewer's image loader
// reads does (BMP, PNG, JPEG, GIF, ICO, TIFF, WebP, XPM). Needs no image
// library: the compile runs without the window's.
bool LooksLikePicture(const std::string& path);

}  // namespace quillora
