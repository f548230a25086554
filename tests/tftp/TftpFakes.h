#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "upgrade/tftp/TftpImageFile.h"
#include "upgrade/tftp/TftpPacketSink.h"
#include "upgrade/tftp/TftpSessionEvents.h"

namespace tftp::test {

// One ordered trace of everything the session does, packets included, so that tests can
// check the order of a log line and the packet after it.
struct Trace {
    QStringList events;
    std::vector<QByteArray> packets;
    std::vector<uint32_t> packetAddresses;
    std::vector<uint16_t> packetPorts;
    std::vector<TftpSessionEnd> ends;
    QString log;
    int progressRange = -1;
    int progressPos = -1;
};

class FakeEvents : public TftpSessionEvents {
public:
    explicit FakeEvents(Trace& trace) : t_(trace) {}
    void AppendLog(const QString& text) override {
        t_.log += text;
        t_.events << "log " + text.trimmed();
    }
    void SetProgressRange(int max) override { t_.progressRange = max; }
    void SetProgressPos(int pos) override { t_.progressPos = pos; }
    void OnTransferBlock() override {}
    void OnTransferFinished() override { t_.events << "finished"; }
    void Beep() override { t_.events << "beep"; }
    void OnSessionEnded(TftpSessionEnd reason) override { t_.ends.push_back(reason); }

private:
    Trace& t_;
};

class FakeSink : public TftpPacketSink {
public:
    explicit FakeSink(Trace& trace) : t_(trace) {}
    void SendPacket(const uint8_t* data, int length, uint32_t address, uint16_t port) override {
        t_.packets.emplace_back(reinterpret_cast<const char*>(data), length);
        t_.packetAddresses.push_back(address);
        t_.packetPorts.push_back(port);
        t_.events << QStringLiteral("send %1").arg(length);
    }

private:
    Trace& t_;
};

// Files in memory; a file may fail to read past a number of bytes. Every read is recorded.
class MemoryImageFile : public TftpImageFile {
public:
    std::map<std::string, QByteArray> files;
    int failAfterBytes = -1;
    int opens = 0;
    std::vector<std::string> openedNames;
    std::vector<std::pair<int64_t, int>> reads;  // offset, capacity
    std::string folder;

    void UseFolder(const std::string& path) override { folder = path; }
    bool Open(const std::string& name) override {
        Close();
        auto it = files.find(name);
        if (it == files.end()) return false;
        ++opens;
        openedNames.push_back(name);
        data_ = &it->second;
        return true;
    }
    bool IsOpen() const override { return data_ != nullptr; }
    int64_t Size() const override { return data_ ? data_->size() : 0; }
    int ReadAt(int64_t offset, uint8_t* buffer, int capacity) override {
        reads.emplace_back(offset, capacity);
        if (!data_) return -1;
        if (failAfterBytes >= 0 && offset + capacity > failAfterBytes) return -1;
        const int n = int(std::clamp<int64_t>(data_->size() - offset, 0, capacity));
        std::copy_n(data_->constData() + offset, n, buffer);
        return n;
    }
    void Close() override { data_ = nullptr; }

private:
    const QByteArray* data_ = nullptr;
};

// Should the server block in an open() of a FIFO, writers are opened after a while, again
// and again for repeated requests, so that the test goes on (and fails) instead of hanging.
class StallGuard {
public:
    StallGuard(std::filesystem::path fifo, std::chrono::milliseconds patience)
        : thread_([this, fifo, patience] {
              std::unique_lock lock(mutex_);
              if (wake_.wait_for(lock, patience, [this] { return done_; })) return;
              do {
                  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      stalled = true;
                      ::close(fd);
                  }
              } while (
                  !wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; }));
          }) {}
    ~StallGuard() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    std::atomic<bool> stalled{false};

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace tftp::test
