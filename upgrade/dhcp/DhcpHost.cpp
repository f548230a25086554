#include "upgrade/dhcp/DhcpHost.h"

#include "upgrade/dhcp/DhcpServer.h"

DhcpHost::DhcpHost(DhcpServer& server, LogSink log) : m_server(server), m_log(std::move(log)) {}

bool DhcpHost::Open(const QString& hostAddress, uint16_t port) {
    return m_socket.Create(hostAddress, port, {.broadcast = true, .hearBroadcasts = true});
}

void DhcpHost::OnDhcpReceive() {
    m_server.ClearBuffer();
    uint16_t port = 0;
    // An oversize datagram is consumed and reported as -1, which the server drops.
    const int length = m_socket.ReceiveFrom(m_server.Buffer(), dhcp::kBufferSize, nullptr, &port);
    const DhcpOutcome outcome = m_server.OnDatagram(length);
    if (!outcome.logBeforeReply.isEmpty() && m_log) m_log(outcome.logBeforeReply);
    if (outcome.replyLength > 0)
        m_socket.SendTo(m_server.Buffer(), outcome.replyLength, QStringLiteral("255.255.255.255"),
                        port);
    if (!outcome.logAfterReply.isEmpty() && m_log) m_log(outcome.logAfterReply);
}
