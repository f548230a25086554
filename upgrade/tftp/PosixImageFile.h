#pragma once

#include "upgrade/tftp/TftpImageFile.h"

// A regular file directly in the served folder, read with plain POSIX calls from one
// descriptor.
class PosixImageFile : public TftpImageFile {
public:
    PosixImageFile() = default;
    ~PosixImageFile() override;
    PosixImageFile(const PosixImageFile&) = delete;
    PosixImageFile& operator=(const PosixImageFile&) = delete;

    bool Open(const std::string& rootFolder, const std::string& name) override;
    bool IsOpen() const override { return fd_ >= 0; }
    int64_t Size() const override { return size_; }
    int ReadAt(int64_t offset, uint8_t* buffer, int capacity) override;
    void Close() override;

private:
    int fd_ = -1;
    int64_t size_ = 0;
};
