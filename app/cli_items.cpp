// --pack-item / --unpack-item: one file to one compressed item and back,
// for tests and for looking into stored data.
#include <cstdio>

#include "app/command_registry.h"
#include "archive/compress.h"

namespace quillora::app {
namespace {

int packItem(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: quillora --pack-item IN OUT\n");
        return 2;
    }
    FileStream source(args[0], FileStream::Mode::Read);
    FileStream destination(args[1], FileStream::Mode::Create);
    TCompress().Compress(destination, source, kMethodLH5);
    return 0;
}

int unpackItem(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: quillora --unpack-item IN OUT\n");
        return 2;
    }
    FileStream source(args[0], FileStream::Mode::Read);
    FileStream destination(args[1], FileStream::Mode::Create);
    TCompress().Expand(destination, source);
    return 0;
}

const CommandRegistrar pack({"--pack-item", "IN OUT",
                             "compress IN into one item (method LH5; stored raw when not smaller)", packItem});
const CommandRegistrar unpack({"--unpack-item", "IN OUT", "expand one item", unpackItem});

}  // namespace
}  // namespace quillora::app
