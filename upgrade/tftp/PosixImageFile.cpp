#include "upgrade/tftp/PosixImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "upgrade/tftp/TftpRequest.h"

PosixImageFile::~PosixImageFile() { Close(); }

bool PosixImageFile::Open(const std::string& rootFolder, const std::string& name) {
    Close();
    std::string_view fileName;
    if (!tftp::FolderLevelName(name, &fileName) || fileName.size() != name.size()) return false;
    // The name is looked up in the folder itself, so the folder's path may be as long as the
    // system allows.
    const int folder = ::open(rootFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    // A FIFO or a device is not even opened when it can be told in advance. O_NONBLOCK covers
    // one swapped in after the look: its open must not wait for a writer or a carrier.
    // O_NOFOLLOW refuses every symbolic link, wherever it points.
    struct stat st {};
    int fd = -1;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        fd = ::openat(folder, name.c_str(),
                      O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    ::close(folder);
    if (fd < 0) return false;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
    size_ = st.st_size;
    return true;
}

int PosixImageFile::ReadAt(int64_t offset, uint8_t* buffer, int capacity) {
    if (fd_ < 0 || offset < 0) return -1;
    int total = 0;
    while (total < capacity) {
        const ssize_t n =
            ::pread(fd_, buffer + total, static_cast<size_t>(capacity - total), offset + total);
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
