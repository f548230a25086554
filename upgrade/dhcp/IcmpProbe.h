#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <memory>

#include "platform/FileDescriptor.h"
#include "upgrade/dhcp/AddressProbe.h"

// The socket ICMP echoes go out on: an unprivileged ICMP datagram socket where
// net.ipv4.ping_group_range allows it, else a raw one (root or CAP_NET_RAW). Non-blocking.
// On failure the descriptor is -1 and `error` says why and how to allow it.
struct EchoSocket {
    platform::FileDescriptor fd;
    bool raw = false;
    QString error;
};
EchoSocket OpenEchoSocket();

// Has the kernel pass a raw ICMP socket echo replies only; false when it refuses.
bool KeepOnlyEchoReplies(int rawSocket);

// ICMP echo requests with the 12 data bytes "Data Buffer\0", any number at once on one socket:
// an address is in use when its reply arrives within the time-out. Replies are read when the
// socket is readable and time-outs come from a timer, so nothing waits. When no echo can be
// sent the address counts as free, with the reason.
class IcmpProbe : public AddressProbe {
public:
    static constexpr int kTimeoutMs = 1000;
    // Replies read at one wake-up; more wait for the next turn of the event loop.
    static constexpr int kReadsPerWakeUp = 64;

    explicit IcmpProbe(int timeoutMs = kTimeoutMs);
    ~IcmpProbe() override;

    void Ask(uint32_t address) override;
    void CancelAll() override;
    int OpenQuestions() const { return static_cast<int>(m_open.size()); }

    // Why no echo can be sent from this process (no CAP_NET_RAW, no ping group), or "".
    QString Unavailable() const override;

private:
    struct Question {
        uint32_t address = 0;
        uint16_t sequence = 0;
        int64_t deadline = 0;
        QString why;  // set when the echo could not go out: answered as free at once
    };

    bool EnsureSocket(QString* why);
    QString SendEcho(uint32_t address, uint16_t sequence);
    void OnReadable();
    void OnDeadline();
    void FollowDeadline();

    int m_timeoutMs;
    EchoSocket m_socket;
    uint16_t m_identifier = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QList<Question> m_open;
    uint16_t m_sequence = 0;
    QTimer m_deadlineTimer;
    QElapsedTimer m_clock;
};

// What the servers log, once, when addresses go out without the ping check.
QString UncheckedAddressesMessage(const QString& probeError);
