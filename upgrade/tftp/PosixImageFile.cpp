#include "upgrade/tftp/PosixImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

bool Canonical(const std::string& path, std::string* out) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return false;
    *out = resolved;
    return true;
}

bool IsInside(const std::string& root, const std::string& path) {
    if (root == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

}  // namespace

PosixImageFile::~PosixImageFile() { Close(); }

bool PosixImageFile::Open(const std::string& rootFolder, const std::string& name) {
    Close();
    // Resolve every symbolic link and "..": the canonical file must lie under the canonical
    // root. The final open refuses a link swapped in after the check.
    std::string root, file;
    if (!Canonical(rootFolder, &root) || !Canonical(rootFolder + "/" + name, &file)) return false;
    if (!IsInside(root, file)) return false;

    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
    size_ = st.st_size;
    return true;
}

int PosixImageFile::Read(uint8_t* buffer, int capacity) {
    if (fd_ < 0) return -1;
    int total = 0;
    while (total < capacity) {
        const ssize_t n = ::read(fd_, buffer + total, static_cast<size_t>(capacity - total));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        total += static_cast<int>(n);
    }
    return total;
}

void PosixImageFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}
