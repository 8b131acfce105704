// --pack-item / --unpack-item: one file to one compressed item and back,
// for tests and for looking into stored data.
#include <cstdio>

#include "app/command_registry.h"
#include "archive/compress.h"
#include "archive/io/output_file.h"

namespace quillora::app {
namespace {

// Returns 2 on a wrong argument count, and 0 only once every call below has returned.
int packItem(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: quillora --pack-item IN OUT\n");
        return 2;
    }
    // Runs before OUT is opened; unpackItem keeps the same order.
    RefuseOutputOverInput(args[1], {args[0]});
    FileStream source(args[0], FileStream::Mode::Read);
    ReplacementFile destination(args[1]);
    TCompress().Compress(destination.stream(), source, kMethodLH5);
    // Reached only when Compress returns, so a throw from it skips the commit.
    destination.commit();
    return 0;
}

int unpackItem(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: quillora --unpack-item IN OUT\n");
        return 2;
    }
    RefuseOutputOverInput(args[1], {args[0]});
    FileStream source(args[0], FileStream::Mode::Read);
    ReplacementFile destination(args[1]);
    // IN is taken whole as one item, the form packItem writes.
    TCompress().Expand(destination.stream(), source);
    destination.commit();
    return 0;
}

// The registrars are namespace-scope objects, so they are built during static initialization,
// before main runs.
const CommandRegistrar pack({"--pack-item", "IN OUT",
                             "compress IN into one item (method LH5; stored raw when not smaller)", packItem});
const CommandRegistrar unpack({"--unpack-item", "IN OUT", "expand one item", unpackItem});

}  // namespace
}  // namespace quillora::app
