#pragma once

#include <cstdint>
#include <string>

// The image a read session serves. Tests replace the file system with memory or with a
// reader that fails.
class TftpImageFile {
public:
    virtual ~TftpImageFile() = default;

    // The folder whose entries are served from now on, taken once, when the server starts:
    // what later happens to its path (renamed, replaced by a link) changes nothing served.
    virtual void UseFolder(const std::string& folder) = 0;
    // Opens the entry name directly in that folder for reading. Fails unless name is a plain
    // file name (tftp::FolderLevelName) of a readable regular file: a missing entry, a
    // subfolder, a symbolic link, a FIFO or a device is refused, and nothing waits.
    virtual bool Open(const std::string& name) = 0;
    virtual bool IsOpen() const = 0;
    // The size when the file was opened.
    virtual int64_t Size() const = 0;
    // Fills buffer with up to capacity bytes from offset unless the end of the file comes
    // first; returns the bytes read (0 at the end) or -1 on a read error.
    virtual int ReadAt(int64_t offset, uint8_t* buffer, int capacity) = 0;
    virtual void Close() = 0;
};
