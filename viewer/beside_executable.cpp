#include "viewer/beside_executable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "model/real_path.h"

namespace quillora {

bool IsProgramFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    char head[4] = {};
    ssize_t got = 0;
    while (got < 4) {
        const ssize_t n = ::read(fd, head + got, sizeof head - static_cast<std::size_t>(got));
        if (n <= 0) break;
        got += n;
    }
    ::close(fd);
    if (got >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return true;
    return got >= 2 && head[0] == '#' && head[1] == '!';
}

BesideFile ClassifyBesideExecutable(const std::string& path, const std::string& executableDir) {
    BesideFile result;
    const auto real = RealPath(path);
    if (!real) {
        result.reason = "not found: " + path;
        return result;
    }
    const auto folder = RealPath(executableDir);
    if (!folder || !IsSameOrBelow(*real, *folder) || *real == *folder) {
        result.reason = path + " leads to " + *real + ", outside " + executableDir;
        return result;
    }
    struct stat st {};
    if (::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        result.reason = "not a regular file: " + path;
        return result;
    }
    result.realPath = *real;
    result.kind = IsProgramFile(*real) ? BesideFile::Kind::Program : BesideFile::Kind::Document;
    return result;
}

}  // namespace quillora
