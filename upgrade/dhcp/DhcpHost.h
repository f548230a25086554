#pragma once

#include <QString>
#include <functional>

#include "upgrade/socket/CDeZ2eSocket.h"

class DhcpServer;

// Owns the port-67 socket of a running DHCP server and feeds its datagrams to a DhcpServer,
// which lives longer (its pool and lease list outlast a stop). The socket hears the broadcasts
// of the host address's interface; replies go to 255.255.255.255 at the requester's port.
class DhcpHost {
public:
    using LogSink = std::function<void(const QString&)>;

    DhcpHost(DhcpServer& server, LogSink log);

    // Binds the socket; on failure LastError() tells why (a taken port, a missing privilege).
    bool Open(const QString& hostAddress, uint16_t port = 67);
    void Close() { m_socket.Close(); }
    bool IsOpen() const { return m_socket.IsOpen(); }
    QString LastError() const { return m_socket.LastError(); }

private:
    void OnDhcpReceive();

    DhcpServer& m_server;
    LogSink m_log;
    CDeZ2eSocket m_socket{[this] { OnDhcpReceive(); }};
};
