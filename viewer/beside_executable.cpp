/*
 * Decides what a file named beside the executable is, and starts programs without a shell.
 * ClassifyBesideExecutable resolves symbolic links, keeps the result inside the executable's real
 * folder and requires a regular file. IsProgramFile then looks at the file's first bytes to choose
 * Program or Document. SpawnWithoutShell starts a program by its own path.
 */
#include "viewer/beside_executable.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    // Reads until four bytes arrive, because read may return fewer. End of file or an error stops
    // the loop early, so a file of only two bytes, "#!", still counts as a program.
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
    // The equality test refuses the folder itself, which IsSameOrBelow would let through.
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

int SpawnWithoutShell(const std::vector<std::string>& argv, const std::string& workingDir, pid_t& pid) {
    if (argv.empty() || argv[0].empty()) return EINVAL;
    std::vector<char*> args;
    // posix_spawn takes non-const pointers but does not change them; argv's strings outlive the
    // call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawn executes the file itself. GLib's spawn, by contrast,
    // answers ENOEXEC by running the file with /bin/sh.
    posix_spawn_file_actions_t actions;
    if (int error = posix_spawn_file_actions_init(&actions)) return error;
    int error = 0;
    if (!workingDir.empty()) error = posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    // The program gets none of this process's files (the presentation, the store).
    if (!error) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!error) error = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    // Destroyed on every path once init has succeeded. Each step's error number is returned
    // unchanged, and a failed step skips the ones after it.
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

}  // namespace quillora
