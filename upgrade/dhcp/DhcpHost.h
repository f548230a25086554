#pragma once

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>

#include "upgrade/dhcp/AddressProbe.h"
#include "upgrade/socket/CDeZ2eSocket.h"

class DhcpServer;
struct DhcpOutcome;

// Owns the port-67 socket of a running DHCP server and the probe that tests addresses before
// they go out, and feeds both to a DhcpServer, which lives longer (its pool and lease list
// outlast a stop). The socket hears the broadcasts of the host address's interface; replies go
// to 255.255.255.255 at the requester's port. An exchange whose address is being tested waits
// in the server while the event loop runs on.
class DhcpHost {
public:
    using LogSink = std::function<void(const QString&)>;
    using LeasesChanged = std::function<void()>;
    // Milliseconds of a monotonic clock.
    using Clock = std::function<int64_t()>;

    // Without a probe of its own the host sends ICMP echoes (IcmpProbe).
    DhcpHost(DhcpServer& server, LogSink log, LeasesChanged leasesChanged = {},
             std::unique_ptr<AddressProbe> probe = nullptr);
    ~DhcpHost();

    // Binds the socket; on failure LastError() tells why (a taken port, a missing privilege).
    // Says once in the log when addresses will go out without the ping check.
    bool Open(const QString& hostAddress, uint16_t port = 67);
    // Closes the socket; tests under way are dropped unanswered.
    void Close();
    bool IsOpen() const { return m_socket.IsOpen(); }
    QString LastError() const { return m_socket.LastError(); }

    // Tests run the server on a clock they advance.
    void SetClock(Clock clock) { m_clock = std::move(clock); }

private:
    void OnDhcpReceive();
    void OnProbeAnswer(uint32_t address, bool inUse, const QString& why);
    void Follow(const DhcpOutcome& outcome);
    void TellUncheckedOnce(const QString& why);
    int64_t Now() const;

    DhcpServer& m_server;
    LogSink m_log;
    LeasesChanged m_leasesChanged;
    std::unique_ptr<AddressProbe> m_probe;
    Clock m_clock;
    QElapsedTimer m_monotonic;
    bool m_uncheckedTold = false;
    CDeZ2eSocket m_socket{[this] { OnDhcpReceive(); }};
};
