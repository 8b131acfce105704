// The coding methods an item can name. Each coder reads and writes single
// bytes through ByteIO and never sees the item header.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/byte_io.h"

namespace quillora {

// LZ77 over an 8 KiB window with static Huffman blocks (the -lh5- method).
void lh5Encode(ByteIO& io);
// Decodes until `size` bytes have been produced (a final match may run past
// it). Raises ELZHBadDecodeTable for inconsistent code lengths.
void lh5Decode(ByteIO& io, std::uint64_t size);

class Lh5Decoder;
// The same decoding a block of output (64 KiB) at a time, for a reader
// that takes an item's bytes as they are wanted and keeps only the
// decoder's state (about 100 KiB) in between.
class Lh5Stream {
public:
    Lh5Stream(ByteIO& io, std::uint64_t size);
    ~Lh5Stream();
    Lh5Stream(const Lh5Stream&) = delete;
    Lh5Stream& operator=(const Lh5Stream&) = delete;
    // Hands the next block to `io`'s destination; false once all is out.
    bool Step();

private:
    std::unique_ptr<Lh5Decoder> decoder_;
};

// Run-length coding with the escape byte 0x94.
void rleEncode(ByteIO& io);
// Decodes until the coded input is used up.
void rleDecode(ByteIO& io);

// LZ77 over a 4 KiB window with adaptive Huffman coding (LZHUF).
void lzhEncode(ByteIO& io);
// Decodes until `size` bytes have been produced.
void lzhDecode(ByteIO& io, std::uint64_t size);

}  // namespace quillora
