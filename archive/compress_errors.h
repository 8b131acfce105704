// The compressor's exceptions, each with the message users see.
#pragma once

#include <stdexcept>
#include <string>

namespace quillora {

class ECompressError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised inside Compress when the coded form would not be smaller than the
// allowance; Compress handles it by storing the data instead.
class EUnableToCompress : public ECompressError {
public:
    EUnableToCompress() : ECompressError("Could not compress data, will store instead") {}
};

class EInvalidHeaderArchiveType : public ECompressError {
public:
    EInvalidHeaderArchiveType()
        : ECompressError("Expand can't handle caMulti archive type in compressed header") {}
};

class EUnrecognizedCompressionMethod : public ECompressError {
public:
    explicit EUnrecognizedCompressionMethod(const std::string& identifier)
        : ECompressError("Unrecognized compression method: \"" + identifier + "\" in header") {}
};

class EInvalidKey : public ECompressError {
public:
    EInvalidKey() : ECompressError("File locked -- valid key required") {}
};

class EBadChecksum : public ECompressError {
public:
    EBadChecksum() : ECompressError("Bad checksum during expansion -- data may be invalid") {}
};

class ELZHBadDecodeTable : public ECompressError {
public:
    ELZHBadDecodeTable() : ECompressError("Bad decode table in archive!") {}
};

}  // namespace quillora
