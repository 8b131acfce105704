/*
 * Builds feedback data files from lines of text, optionally enciphered with the feedback cipher,
 * and deciphers them back to text. Lines are joined with CRLF endings, and encipherment keeps the
 * length unchanged. Files are written either at a given path with private access or under a fresh
 * random name in a folder. Decipherment tries the key text as given; when the result is not text,
 * it tries once more with the key re-encoded in GB18030, then writes the UTF-8 text beside the
 * input under the plain extension.
 */
#include "feedback/files/data_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "archive/io/output_file.h"
#include "archive/io/stream.h"
#include "feedback/files/blowfish.h"
#include "feedback/files/deciphered_text.h"

namespace quillora {

namespace {

// A fresh context per call, so every file starts from its key's vector. The bytes are ciphered in
// place and the context is wiped before returning, and a bad key throws EBlowfishKeyError.
std::vector<std::uint8_t> Cipher(std::vector<std::uint8_t> bytes, std::string_view keyText, bool encipher) {
    TFeedbackCipher cipher;
    InitFeedbackCipher(cipher, keyText);
    if (encipher) cipher.EncryptCfb8(bytes.data(), bytes.data(), bytes.size());
    else cipher.DecryptCfb8(bytes.data(), bytes.data(), bytes.size());
    cipher.ResetCipher();
    cipher.BurnCipher();
    return bytes;
}

}  // namespace

// Every line, the last included, ends in CR LF: {"a","b"} gives "a\r\nb\r\n", and no lines give an
// empty text.
std::string DataFileText(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::vector<std::uint8_t> DataFileBytes(const std::vector<std::string>& lines, const DataFileSettings& settings) {
    const auto text = DataFileText(lines);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    if (!settings.encrypt) return bytes;
    return Cipher(std::move(bytes), settings.key, true);
}

void SaveDataFile(const std::string& path, const std::vector<std::string>& lines, const DataFileSettings& settings) {
    const auto bytes = DataFileBytes(lines, settings);
    // Visitors' answers, plain or not, are the author's to share.
    writeFileBytes(path, bytes.data(), bytes.size(), FileAccess::kPrivate);
}

std::string WriteTempDataFile(const std::string& folder, const std::vector<std::string>& lines,
                              const DataFileSettings& settings) {
    const auto bytes = DataFileBytes(lines, settings);
    const char* extension = settings.encrypt ? kEncryptedDataExtension : kPlainDataExtension;
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> draw(0, 2147483646);
    // O_EXCL makes creation fail when the name exists, so an existing file is never opened. A
    // clash tries another name, up to 100 in all, and any other error throws at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Names are at most 8 digits long, cut from the drawn number.
        const std::string path = folder + "/" + std::to_string(draw(random)).substr(0, 8) + extension;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw StreamError("Cannot create " + path + ": " + std::strerror(errno));
        }
        std::size_t done = 0;
        // write may store fewer bytes than asked, so this loops until all are written. EINTR
        // retries, and any other failure closes and removes the partial file before throwing.
        while (done < bytes.size()) {
            const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int error = errno;
                ::close(fd);
                ::unlink(path.c_str());
                throw StreamError("Cannot write " + path + ": " + std::strerror(error));
            }
            done += static_cast<std::size_t>(n);
        }
        // A failing close also removes the file, since its contents may not have been stored.
        if (::close(fd) != 0) {
            const int error = errno;
            ::unlink(path.c_str());
            throw StreamError("Cannot write " + path + ": " + std::strerror(error));
        }
        return path;
    }
    throw StreamError("Cannot create a temporary data file in " + folder);
}

std::string DecryptedName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // Replaces the extension after the last slash, or appends one when there is none: /a/b.dat
    // becomes /a/b plus the plain extension, and /a.b/c becomes /a.b/c plus it.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + kPlainDataExtension;
    return path.substr(0, dot) + kPlainDataExtension;
}

DecryptedFile DecryptFeedbackFile(const std::string& path, std::string_view keyText) {
    DecryptedFile result{DecryptedName(path)};
    // An input that already has the plain extension would be overwritten by its own deciphered
    // form.
    if (result.output == path) {
        throw StreamError(path + ": the file already has the extension .qld; its deciphered form would replace it");
    }
    RefuseOutputOverInput(result.output, {path});
    const auto data = readFileBytes(path);
    auto plain = Cipher(data, keyText, false);
    auto text = DecipheredTextAsUtf8(plain);
    if (!text) {
        // The second try uses the key's bytes in GB18030; keyInGb18030 records whether that try
        // yielded text.
        if (const auto key = KeyInGb18030(keyText)) {
            plain = Cipher(data, *key, false);
            text = DecipheredTextAsUtf8(plain);
            result.keyInGb18030 = text.has_value();
        }
    }
    if (!text) throw EWrongFeedbackKey(path + ": 密钥错误 - 解密的结果不是文本, 没有写入文件");
    // True when the conversion to UTF-8 changed the deciphered bytes.
    result.textConverted = *text != std::string(plain.begin(), plain.end());
    writeFileBytes(result.output, reinterpret_cast<const std::uint8_t*>(text->data()), text->size(),
                   FileAccess::kPrivate);
    return result;
}

std::string DecryptSummary(std::size_t count) {
    return std::to_string(count) + " 文件解密 - 解密版本的文件有扩展名 .qld";
}

std::string DecryptFeedbackFiles(const std::vector<std::string>& paths, std::string_view keyText) {
    std::string notes;
    // Stops at the first file that throws, and files already deciphered stay written.
    for (const auto& path : paths) {
        const auto file = DecryptFeedbackFile(path, keyText);
        if (file.keyInGb18030) notes += "\n" + file.output + ": 密钥按 GBK (GB18030) 编码";
        if (file.textConverted) notes += "\n" + file.output + ": 内容已从 GBK 转为 UTF-8";
    }
    return DecryptSummary(paths.size()) + notes;
}

void EncryptFeedbackFile(const std::string& in, const std::string& out, std::string_view keyText) {
    RefuseOutputOverInput(out, {in});
    // Enciphering makes no text check, and the output is written with writeFileBytes's default
    // access.
    const auto bytes = Cipher(readFileBytes(in), keyText, true);
    writeFileBytes(out, bytes.data(), bytes.size());
}

}  // namespace quillora
