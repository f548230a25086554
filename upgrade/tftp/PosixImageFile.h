#pragma once

#include "platform/FileDescriptor.h"
#include "upgrade/tftp/TftpImageFile.h"

// A regular file directly in the served folder, read with plain POSIX calls from one
// descriptor. The folder is held open as a descriptor, and every name is opened beneath it
// without following any link.
class PosixImageFile : public TftpImageFile {
public:
    PosixImageFile() = default;
    ~PosixImageFile() override;
    PosixImageFile(const PosixImageFile&) = delete;
    PosixImageFile& operator=(const PosixImageFile&) = delete;

    // A folder that cannot be opened serves nothing.
    void UseFolder(const std::string& folder) override;
    bool Open(const std::string& name) override;
    bool IsOpen() const override { return m_file.IsOpen(); }
    int64_t Size() const override { return m_size; }
    int ReadAt(int64_t offset, uint8_t* buffer, int capacity) override;
    void Close() override;

private:
    platform::FileDescriptor m_folder;
    platform::FileDescriptor m_file;
    int64_t m_size = 0;
};
