/*
 * Connects the socket and the address probe to a DhcpServer. Each received datagram or probe
 * answer goes to the server with the current time. Follow then carries out the outcome the server
 * returns: log lines, the lease-change notice, a broadcast reply and the next probe. The note
 * about unchecked addresses is logged at most once per Open.
 */
#include "upgrade/dhcp/DhcpHost.h"

#include "upgrade/dhcp/DhcpServer.h"
#include "upgrade/dhcp/IcmpProbe.h"

DhcpHost::DhcpHost(DhcpServer& server, LogSink log, LeasesChanged leasesChanged,
                   std::unique_ptr<AddressProbe> probe)
    : m_server(server),
      m_log(std::move(log)),
      m_leasesChanged(std::move(leasesChanged)),
      m_probe(probe ? std::move(probe) : std::make_unique<IcmpProbe>()) {
    // Now() counts milliseconds from construction unless a test sets its own clock.
    m_monotonic.start();
    m_probe->SetAnswer([this](uint32_t address, bool inUse, const QString& why) {
        OnProbeAnswer(address, inUse, why);
    });
}

DhcpHost::~DhcpHost() = default;

bool DhcpHost::Open(const QString& hostAddress, uint16_t port) {
    if (!m_socket.Create(hostAddress, port, {.broadcast = true, .hearBroadcasts = true}))
        return false;
    // Reset so that every Open may tell about unchecked addresses again.
    m_uncheckedTold = false;
    if (const QString why = m_probe->Unavailable(); !why.isEmpty()) TellUncheckedOnce(why);
    return true;
}

void DhcpHost::Close() {
    m_probe->CancelAll();
    m_socket.Close();
}

int64_t DhcpHost::Now() const { return m_clock ? m_clock() : m_monotonic.elapsed(); }

void DhcpHost::OnDhcpReceive() {
    // The server's buffer is cleared before each receive, because the reply is later built in that
    // same buffer.
    m_server.ClearBuffer();
    uint16_t port = 0;
    // An oversize datagram is consumed and reported as -1, which the server drops.
    const int length = m_socket.ReceiveFrom(m_server.Buffer(), dhcp::kBufferSize, nullptr, &port);
    Follow(m_server.OnDatagram(length, port, Now()));
}

void DhcpHost::OnProbeAnswer(uint32_t address, bool inUse, const QString& why) {
    // An answer that arrives after Close is dropped.
    if (!IsOpen()) return;
    if (!why.isEmpty()) TellUncheckedOnce(why);
    Follow(m_server.OnProbeResult(address, inUse, Now()));
}

void DhcpHost::Follow(const DhcpOutcome& outcome) {
    if (!outcome.logBeforeReply.isEmpty() && m_log) m_log(outcome.logBeforeReply);
    if (outcome.leasesChanged && m_leasesChanged) m_leasesChanged();
    // A reply length of 0 means the server sends nothing for this input.
    if (outcome.replyLength > 0)
        m_socket.SendTo(m_server.Buffer(), outcome.replyLength, QStringLiteral("255.255.255.255"),
                        outcome.replyPort);
    if (!outcome.logAfterReply.isEmpty() && m_log) m_log(outcome.logAfterReply);
    // Asked last: the answer never comes while this runs.
    if (outcome.probe) m_probe->Ask(*outcome.probe);
}

void DhcpHost::TellUncheckedOnce(const QString& why) {
    if (m_uncheckedTold) return;
    m_uncheckedTold = true;
    if (m_log) m_log(UncheckedAddressesMessage(why) + QStringLiteral("\r\n"));
}
