// The coding methods an item can name. Each coder reads and writes single
// bytes through ByteIO and never sees the item header.
#pragma once

#include <cstdint>

#include "archive/byte_io.h"

namespace quillora {

// LZ77 over an 8 KiB window with static Huffman blocks (the -lh5- method).
void lh5Encode(ByteIO& io);
// Decodes until `size` bytes have been produced (a final match may run past
// it). Raises ELZHBadDecodeTable for inconsistent code lengths.
void lh5Decode(ByteIO& io, std::uint64_t size);

// Run-length coding with the escape byte 0x94.
void rleEncode(ByteIO& io);
// Decodes until the coded input is used up.
void rleDecode(ByteIO& io);

// LZ77 over a 4 KiB window with adaptive Huffman coding (LZHUF).
void lzhEncode(ByteIO& io);
// Decodes until `size` bytes have been produced.
void lzhDecode(ByteIO& io, std::uint64_t size);

}  // namespace quillora
