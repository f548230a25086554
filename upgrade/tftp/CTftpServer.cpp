#include "upgrade/tftp/CTftpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "upgrade/tftp/TftpSession.h"

CTftpServer::CTftpServer(TftpWindowOps* window) : m_session(TftpSession::ProcessRecord()) {
    m_session.Stop();
    m_session.Attach(window, this);
}

CTftpServer::~CTftpServer() {
    m_session.Stop();
    m_session.Detach(this);
}

void CTftpServer::SetRootFolder(const QString& folder) { m_session.SetRootFolder(folder); }

void CTftpServer::HandleDatagram(const uint8_t* data, int length, uint16_t peerPort,
                                 const QString& peerAddress) {
    uint32_t address = 0;
    if (length <= 0 || !platform::ParseIPv4(peerAddress, &address)) return;
    m_session.Dispatch(data, length, address, peerPort, TftpArrival::RequestPort);
}

void CTftpServer::Retransmit() { m_session.Retransmit(); }

void CTftpServer::AbortSession() { m_session.AbortSession(); }

bool CTftpServer::SessionActive() const { return m_session.IsActive(); }

void CTftpServer::OnReceive(int) {
    // Read straight into the session record, with the sender as a number: no text and no
    // allocation per ACK.
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n =
        ::recvfrom(Handle(), m_session.ReceiveBuffer(), TftpSession::ReceiveCapacity(), MSG_TRUNC,
                   reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n <= 0 || n > TftpSession::ReceiveCapacity()) return;  // error or oversize datagram
    m_session.Dispatch(m_session.ReceiveBuffer(), static_cast<int>(n), ntohl(from.sin_addr.s_addr),
                       ntohs(from.sin_port), TftpArrival::TransferPort);
}

void CTftpServer::SendPacket(const uint8_t* data, int length, uint32_t address, uint16_t port) {
    SendTo(data, length, address, port);  // a lost send is covered by the time-out
}
