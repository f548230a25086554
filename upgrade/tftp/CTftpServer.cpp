#include "upgrade/tftp/CTftpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "upgrade/tftp/PosixImageFile.h"

CTftpServer::CTftpServer(TftpSessionEvents& events, std::function<void()> afterReceive)
    : m_session(std::make_unique<PosixImageFile>(), events, *this),
      m_afterReceive(std::move(afterReceive)) {}

CTftpServer::~CTftpServer() { m_session.Stop(); }

void CTftpServer::HandleDatagram(const uint8_t* data, int length, uint16_t peerPort,
                                 const QString& peerAddress) {
    uint32_t address = 0;
    if (length <= 0 || !platform::ParseIPv4(peerAddress, &address)) return;
    m_session.Dispatch(data, length, address, peerPort, TftpArrival::RequestPort, TftpClock::now());
}

void CTftpServer::OnReceive(int) {
    // Read straight into the session, with the sender as a number: no text and no allocation
    // per ACK.
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n =
        ::recvfrom(Handle(), m_session.ReceiveBuffer(), TftpSession::ReceiveCapacity(), MSG_TRUNC,
                   reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n <= 0 || n > TftpSession::ReceiveCapacity()) return;  // error or oversize datagram
    m_session.Dispatch(m_session.ReceiveBuffer(), static_cast<int>(n), ntohl(from.sin_addr.s_addr),
                       ntohs(from.sin_port), TftpArrival::TransferPort, TftpClock::now());
    if (m_afterReceive) m_afterReceive();
}

void CTftpServer::SendPacket(const uint8_t* data, int length, uint32_t address, uint16_t port) {
    SendTo(data, length, address, port);  // a lost send is covered by the time-out
}
