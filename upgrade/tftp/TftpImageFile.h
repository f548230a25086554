#pragma once

#include <cstdint>
#include <string>

// The image a read session serves. Tests replace the file system with memory or with a
// reader that fails.
class TftpImageFile {
public:
    virtual ~TftpImageFile() = default;

    // Opens rootFolder + "/" + name for reading. Fails when the file is missing, not a
    // regular file, unreadable, or resolves (through symbolic links) outside rootFolder.
    virtual bool Open(const std::string& rootFolder, const std::string& name) = 0;
    virtual bool IsOpen() const = 0;
    virtual int64_t Size() const = 0;
    // Fills buffer up to capacity unless the end of the file comes first; returns the bytes
    // read (0 at the end) or -1 on a read error.
    virtual int Read(uint8_t* buffer, int capacity) = 0;
    virtual void Close() = 0;
};
