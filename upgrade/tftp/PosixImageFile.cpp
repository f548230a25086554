#include "upgrade/tftp/PosixImageFile.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "upgrade/tftp/TftpRequest.h"

namespace {

// Opens name beneath folder without following any link on the way. Kernels before 5.6 lack
// openat2; there a name without "/" opened with O_NOFOLLOW gives the same guarantee.
int OpenBeneath(int folder, const char* name, int flags) {
#ifdef SYS_openat2
    static std::atomic<bool> lacksOpenat2{false};
    if (!lacksOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, folder, name, &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
        lacksOpenat2.store(true, std::memory_order_relaxed);
    }
#endif
    if (std::strchr(name, '/')) {
        errno = EXDEV;
        return -1;
    }
    return ::openat(folder, name, flags | O_NOFOLLOW);
}

}  // namespace

PosixImageFile::~PosixImageFile() { Close(); }

void PosixImageFile::UseFolder(const std::string& folder) {
    Close();
    // The path is followed this once (the user may keep the images behind a link); from here
    // on only the descriptor counts.
    m_folder = platform::FileDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

bool PosixImageFile::Open(const std::string& name) {
    Close();
    std::string_view fileName;
    if (!m_folder.IsOpen() || !tftp::FolderLevelName(name, &fileName) ||
        fileName.size() != name.size())
        return false;
    // A FIFO or a device is not even opened when it can be told in advance. O_NONBLOCK covers
    // one swapped in after the look: its open must not wait for a writer or a carrier.
    struct stat st {};
    if (::fstatat(m_folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    platform::FileDescriptor file(
        OpenBeneath(m_folder.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen()) return false;
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    m_file = std::move(file);
    m_size = st.st_size;
    return true;
}

int PosixImageFile::ReadAt(int64_t offset, uint8_t* buffer, int capacity) {
    if (!m_file.IsOpen() || offset < 0) return -1;
    int total = 0;
    while (total < capacity) {
        const ssize_t n = ::pread(m_file.get(), buffer + total,
                                  static_cast<size_t>(capacity - total), offset + total);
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
    m_file.Close();
    m_size = 0;
}
