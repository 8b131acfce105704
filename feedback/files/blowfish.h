// The feedback cipher: Blowfish in 8-bit cipher feedback mode. Each byte
// costs one block encipherment; the stream needs no padding, so an
// enciphered file is as long as the plain one. There is no authentication:
// a wrong key deciphers into wrong bytes without an error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace quillora {

class EBlowfishKeyError : public std::runtime_error {
public:
    EBlowfishKeyError();
};

inline constexpr const char* kBlowfishKeyError = "Blowfish: 密钥必须在 1和 56字节长度间";
inline constexpr std::size_t kBlowfishMaxKey = 56;

class TFeedbackCipher {
public:
    TFeedbackCipher() = default;
    ~TFeedbackCipher() { BurnCipher(); }
    TFeedbackCipher(const TFeedbackCipher&) = delete;
    TFeedbackCipher& operator=(const TFeedbackCipher&) = delete;

    // Key of 1 to 56 bytes (else EBlowfishKeyError, and the context stays
    // unusable); the vector's 8 bytes start the feedback register, zeros
    // when none is given.
    void InitCipher(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* vector = nullptr);
    // Input and output may be the same buffer.
    void EncryptCfb8(const std::uint8_t* input, std::uint8_t* output, std::size_t length);
    void DecryptCfb8(const std::uint8_t* input, std::uint8_t* output, std::size_t length);
    // Back to the start of the stream.
    void ResetCipher();
    // Everything to zero: the context is unusable until initialised again.
    void BurnCipher();

    // One 8-byte block, big-endian halves.
    void EncryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const;
    bool ready() const { return ready_; }

private:
    std::uint32_t F(std::uint32_t x) const;
    void EncryptHalves(std::uint32_t& l, std::uint32_t& r) const;

    std::array<std::uint8_t, 8> vector_{};
    std::array<std::uint8_t, 8> register_{};
    std::uint32_t s_[4][256]{};
    std::uint32_t p_[18]{};
    bool ready_ = false;
};

// The key and vector of a feedback file from the author's key text: the
// text's bytes are the key, its first 8 bytes (zero-filled) the vector.
// Throws EBlowfishKeyError for an empty text or one over 56 bytes.
void InitFeedbackCipher(TFeedbackCipher& cipher, std::string_view keyText);

}  // namespace quillora
