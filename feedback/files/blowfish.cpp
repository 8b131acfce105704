/*
 * Implements Blowfish key setup and block encipherment and runs it in 8-bit cipher feedback mode.
 * InitCipher wipes any old state, loads the standard starting tables, mixes the key into the
 * P-array, and then replaces the P-array and S-boxes with successive encipherments of a running
 * block. After that, each EncryptCfb8 or DecryptCfb8 call enciphers the feedback register once per
 * byte and continues where the previous call stopped, until ResetCipher returns the register to
 * the vector.
 */
#include "feedback/files/blowfish.h"

#include <cstring>
#include <vector>

#include "feedback/files/blowfish_tables.h"

namespace quillora {

EBlowfishKeyError::EBlowfishKeyError() : std::runtime_error(kBlowfishKeyError) {}

namespace {

// Compilers may drop a plain memset of memory that is not read again.
void Wipe(void* p, std::size_t n) {
    volatile auto* bytes = static_cast<volatile std::uint8_t*>(p);
    while (n--) *bytes++ = 0;
}

std::uint32_t ReadBig(const std::uint8_t* p) {
    // Big-endian: bytes 01 02 03 04 give 0x01020304.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void WriteBig(std::uint32_t v, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

std::uint32_t TFeedbackCipher::F(std::uint32_t x) const {
    // Four S-box lookups, one per byte of x with the high byte first, combined as ((S0+S1)^S2)+S3
    // with 32-bit wraparound.
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

void TFeedbackCipher::EncryptHalves(std::uint32_t& l, std::uint32_t& r) const {
    for (int i = 0; i < 16; ++i) {
        l ^= p_[i];
        r ^= F(l);
        std::swap(l, r);
    }
    // Undoes the swap of the sixteenth round before the two closing P words are applied.
    std::swap(l, r);
    r ^= p_[16];
    l ^= p_[17];
}

void TFeedbackCipher::EncryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const {
    std::uint32_t l = ReadBig(in), r = ReadBig(in + 4);
    EncryptHalves(l, r);
    WriteBig(l, out);
    WriteBig(r, out + 4);
}

void TFeedbackCipher::InitCipher(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* vector) {
    BurnCipher();
    // Checked after BurnCipher, so a rejected key leaves the context wiped and not ready.
    if (keyLength < 1 || keyLength > kBlowfishMaxKey || !key) throw EBlowfishKeyError();
    // Without a vector, vector_ keeps the zeros that BurnCipher left.
    if (vector) std::memcpy(vector_.data(), vector, 8);
    register_ = vector_;
    std::memcpy(p_, blowfish::kInitialP, sizeof p_);
    std::memcpy(s_, blowfish::kInitialS, sizeof s_);
    std::size_t at = 0;
    // Key bytes are taken four at a time, wrapping around; a 3-byte key abc gives the words abca,
    // bcab, cabc and so on.
    for (auto& word : p_) {
        std::uint32_t k = 0;
        for (int i = 0; i < 4; ++i) {
            k = (k << 8) | key[at];
            at = (at + 1) % keyLength;
        }
        word ^= k;
    }
    // One running block, starting at zero, carries on from filling P into filling all four
    // S-boxes.
    std::uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        EncryptHalves(l, r);
        p_[i] = l;
        p_[i + 1] = r;
    }
    for (auto& box : s_) {
        for (int i = 0; i < 256; i += 2) {
            EncryptHalves(l, r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
    ready_ = true;
}

void TFeedbackCipher::EncryptCfb8(const std::uint8_t* input, std::uint8_t* output, std::size_t length) {
    std::uint8_t e[8];
    for (std::size_t i = 0; i < length; ++i) {
        EncryptBlock(register_.data(), e);
        // Only the first byte of each encipherment is used. The register then shifts left by one
        // and takes the ciphertext byte, so both directions feed back ciphertext.
        const std::uint8_t cipherByte = input[i] ^ e[0];
        output[i] = cipherByte;
        std::memmove(register_.data(), register_.data() + 1, 7);
        register_[7] = cipherByte;
    }
    Wipe(e, sizeof e);
}

void TFeedbackCipher::DecryptCfb8(const std::uint8_t* input, std::uint8_t* output, std::size_t length) {
    std::uint8_t e[8];
    for (std::size_t i = 0; i < length; ++i) {
        EncryptBlock(register_.data(), e);
        const std::uint8_t cipherByte = input[i];  // before output may overwrite it
        output[i] = cipherByte ^ e[0];
        std::memmove(register_.data(), register_.data() + 1, 7);
        register_[7] = cipherByte;
    }
    Wipe(e, sizeof e);
}

void TFeedbackCipher::ResetCipher() { register_ = vector_; }

void TFeedbackCipher::BurnCipher() {
    Wipe(vector_.data(), vector_.size());
    Wipe(register_.data(), register_.size());
    Wipe(s_, sizeof s_);
    Wipe(p_, sizeof p_);
    ready_ = false;
}

void InitFeedbackCipher(TFeedbackCipher& cipher, std::string_view keyText) {
    // The key ends at its first zero byte, as a text copied into a zeroed
    // buffer does.
    keyText = keyText.substr(0, keyText.find('\0'));
    // For example, the text abc gives a 3-byte key and the vector a b c 0 0 0 0 0.
    if (keyText.empty() || keyText.size() > kBlowfishMaxKey) throw EBlowfishKeyError();
    std::uint8_t vector[8] = {};
    std::memcpy(vector, keyText.data(), std::min<std::size_t>(8, keyText.size()));
    cipher.InitCipher(reinterpret_cast<const std::uint8_t*>(keyText.data()), keyText.size(), vector);
    Wipe(vector, sizeof vector);
}

}  // namespace quillora
