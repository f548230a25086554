/*
 * Records everything a TFTP session does, for tests. FakeEvents and FakeSink both write into one
 * Trace that the test owns, so log lines, sends and session ends appear in one ordered events
 * list, and that Trace must outlive both fakes. MemoryImageFile serves byte arrays from its public
 * map and records each open and read; it keeps a pointer into that map while a file is open.
 * StallGuard runs a thread that waits out a patience delay, then opens a FIFO for writing every
 * 100 ms until it is destroyed.
 */
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"
#include "upgrade/tftp/TftpImageFile.h"
#include "upgrade/tftp/TftpPacketSink.h"
#include "upgrade/tftp/TftpSessionEvents.h"

namespace tftp::test {

// One ordered trace of everything the session does, packets included, so that tests can
// check the order of a log line and the packet after it.
struct Trace {
    // Entries are "log <trimmed text>", "send <length>", "finished" and "beep", in call order.
    QStringList events;
    std::vector<QByteArray> packets;
    // The addresses and ports line up index for index with packets, one entry of each per
    // SendPacket call.
    std::vector<uint32_t> packetAddresses;
    std::vector<uint16_t> packetPorts;
    std::vector<TftpSessionEnd> ends;
    QString log;
    // The value -1 means the session never set it.
    int progressRange = -1;
    int progressPos = -1;
};

class FakeEvents : public TftpSessionEvents {
public:
    explicit FakeEvents(Trace& trace) : m_trace(trace) {}
    void AppendLog(const QString& text) override {
        m_trace.log += text;
        // The full text goes into log unchanged, while the event uses the trimmed form, so
        // surrounding whitespace and newlines stay out of the events list.
        m_trace.events << "log " + text.trimmed();
    }
    void SetProgressRange(int max) override { m_trace.progressRange = max; }
    void SetProgressPos(int pos) override { m_trace.progressPos = pos; }
    // Blocks leave no event, so the events list holds only log lines, sends, the finish and beeps.
    void OnTransferBlock() override {}
    void OnTransferFinished() override { m_trace.events << "finished"; }
    void Beep() override { m_trace.events << "beep"; }
    // Ends are kept apart from events, so a test can count how often the session ended and why.
    void OnSessionEnded(TftpSessionEnd reason) override { m_trace.ends.push_back(reason); }

private:
    Trace& m_trace;
};

class FakeSink : public TftpPacketSink {
public:
    explicit FakeSink(Trace& trace) : m_trace(trace) {}
    void SendPacket(const uint8_t* data, int length, uint32_t address, uint16_t port) override {
        // The packet bytes are copied into the trace, so the sender may reuse its buffer right
        // after the call.
        m_trace.packets.emplace_back(reinterpret_cast<const char*>(data), length);
        m_trace.packetAddresses.push_back(address);
        m_trace.packetPorts.push_back(port);
        m_trace.events << QStringLiteral("send %1").arg(length);
    }

private:
    Trace& m_trace;
};

// Files in memory; a file may fail to read past a number of bytes. Every read is recorded.
class MemoryImageFile : public TftpImageFile {
public:
    std::map<std::string, QByteArray> files;
    // The value -1 never fails. Otherwise a read fails when offset plus capacity passes this
    // count, even if fewer bytes remain. With a limit of 1024, offset 512 and capacity 512
    // succeeds, but offset 1024 and capacity 512 fails.
    int failAfterBytes = -1;
    int opens = 0;
    std::vector<std::string> openedNames;
    // Every call is recorded, including calls made with no file open.
    std::vector<std::pair<int64_t, int>> reads;  // offset, capacity
    std::string folder;

    void UseFolder(const std::string& path) override { folder = path; }
    bool Open(const std::string& name) override {
        // Closing first means a failed Open leaves nothing open.
        Close();
        auto it = files.find(name);
        if (it == files.end()) return false;
        ++opens;
        openedNames.push_back(name);
        m_data = &it->second;
        return true;
    }
    bool IsOpen() const override { return m_data != nullptr; }
    int64_t Size() const override { return m_data ? m_data->size() : 0; }
    int ReadAt(int64_t offset, uint8_t* buffer, int capacity) override {
        reads.emplace_back(offset, capacity);
        if (!m_data) return -1;
        if (failAfterBytes >= 0 && offset + capacity > failAfterBytes) return -1;
        // The remaining bytes are clipped to 0..capacity. For size 1000, offset 900 and capacity
        // 512, n is 100; an offset at or past the end gives 0.
        const int n = static_cast<int>(std::clamp<int64_t>(m_data->size() - offset, 0, capacity));
        std::copy_n(m_data->constData() + offset, n, buffer);
        return n;
    }
    void Close() override { m_data = nullptr; }

private:
    const QByteArray* m_data = nullptr;
};

// Should the server block in an open() of a FIFO, writers are opened after a while, again
// and again for repeated requests, so that the test goes on (and fails) instead of hanging.
class StallGuard {
public:
    // The thread starts inside the initializer list, so m_thread must stay declared after m_mutex,
    // m_wake, m_done and stalled, or it would use them before they are built.
    StallGuard(std::filesystem::path fifo, std::chrono::milliseconds patience)
        : m_thread([this, fifo, patience] {
              std::unique_lock lock(m_mutex);
              // The wait returns true only if the destructor set m_done within patience, and then
              // no writer is ever opened.
              if (m_wake.wait_for(lock, patience, [this] { return m_done; })) return;
              do {
                  // A non-blocking write-only open of a FIFO succeeds only while a reader holds or
                  // waits on it, so success means the server was blocked there. Retrying every 100
                  // ms frees each later request too.
                  const platform::FileDescriptor writer(
                      ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
                  if (writer.IsOpen()) stalled = true;
              } while (!m_wake.wait_for(lock, std::chrono::milliseconds(100),
                                        [this] { return m_done; }));
          }) {}
    // m_done is set under the lock before notifying, so the thread cannot check the predicate and
    // then miss the wakeup. The join keeps the thread from touching members after destruction.
    ~StallGuard() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    std::atomic<bool> stalled{false};

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

}  // namespace tftp::test
