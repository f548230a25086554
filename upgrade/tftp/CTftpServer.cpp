#include "upgrade/tftp/CTftpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/FileDescriptor.h"
#include "upgrade/tftp/PosixImageFile.h"

namespace {

// Room for a whole window of the largest blocks with the kernel's overhead per datagram.
constexpr int kSendBufferBytes = 512 * 1024;

}  // namespace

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
    // A receive that fails may have ended the session (ECONNREFUSED): the deadline follows.
    if (ReceiveOne()) {
        const TftpTime start = TftpClock::now();
        while (m_session.IsActive() && TftpClock::now() - start < m_burstBudget &&
               NextDatagramWithin(kBurstWait) && ReceiveOne()) {
        }
    }
    if (m_afterReceive) m_afterReceive();
}

bool CTftpServer::ReceiveOne() {
    // Read straight into the session, with the sender as a number: no text and no allocation
    // per ACK.
    for (bool refused = false;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            ::recvfrom(Handle(), m_session.ReceiveBuffer(), TftpSession::ReceiveCapacity(),
                       MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0 && errno == ECONNREFUSED) {
            // The client's host answered ICMP port unreachable. The error overtakes what was
            // queued before it, the client's last ACK say: that is handled first.
            refused = true;
            continue;
        }
        if (n < 0) {
            if (refused) m_session.OnPeerUnreachable();
            return false;
        }
        const bool readable = n > 0 && n <= TftpSession::ReceiveCapacity();  // not oversize
        if (readable)
            m_session.Dispatch(m_session.ReceiveBuffer(), static_cast<int>(n),
                               ntohl(from.sin_addr.s_addr), ntohs(from.sin_port),
                               TftpArrival::TransferPort, TftpClock::now());
        if (!refused) return readable;
    }
}

bool CTftpServer::NextDatagramWithin(std::chrono::microseconds wait) const {
    pollfd socket{Handle(), POLLIN, 0};
    // A core that goes idle takes tens of microseconds to wake (far more under a hypervisor),
    // often longer than a near client takes to answer: look without sleeping for a while first.
    const TftpTime start = TftpClock::now();
    const timespec now{0, 0};
    do {
        if (::ppoll(&socket, 1, &now, nullptr) == 1) return (socket.revents & POLLIN) != 0;
    } while (TftpClock::now() - start < std::min(wait, kSpinWait));
    const timespec timeout{0, static_cast<long>(std::max(wait - kSpinWait, {}).count()) * 1000};
    return ::ppoll(&socket, 1, &timeout, nullptr) == 1 && (socket.revents & POLLIN);
}

void CTftpServer::SendPacket(const uint8_t* data, int length, uint32_t address, uint16_t port) {
    SendTo(data, length, address, port);  // a lost send is covered by the time-out
}

void CTftpServer::RenewTransferPort(uint32_t address, uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(address);
    peer.sin_port = htons(port);
    TakeFreshPort(&peer);
}

void CTftpServer::TakeFreshPort(const sockaddr_in* peer) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(Handle(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return;
    local.sin_port = 0;
    platform::FileDescriptor fresh(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // Connected, the port takes datagrams from the client alone: the kernel answers anyone else
    // as it answers a closed port, so no scan finds it, and the client's host answering ICMP
    // port unreachable ends the session (RFC 1122 4.1.3.3).
    if (fresh.get() < 0 ||
        ::bind(fresh.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        (peer && ::connect(fresh.get(), reinterpret_cast<const sockaddr*>(peer), sizeof *peer) != 0))
        return;  // the session goes on from the port it has
    // The new socket takes the old one's descriptor number, so the event loop's watch on it
    // holds; what was queued on the old port goes with it.
    if (::dup3(fresh.get(), Handle(), O_CLOEXEC) < 0) return;
    m_sendBufferSized = false;
}

void CTftpServer::SendBlocks(const TftpDataBlock* blocks, int count, uint32_t address,
                             uint16_t port) {
    if (count == 1) {
        // Lock-step: one datagram, sent like every other packet.
        TftpPacketSink::SendBlocks(blocks, count, address, port);
        return;
    }
    if (!m_sendBufferSized) {
        m_sendBufferSized = true;
        ::setsockopt(Handle(), SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    for (int i = 0; i < count; ++i) {
        m_parts[i][0] = {const_cast<uint8_t*>(blocks[i].header), tftp::kHeaderSize};
        m_parts[i][1] = {const_cast<uint8_t*>(blocks[i].payload),
                         static_cast<size_t>(blocks[i].payloadLength)};
        msghdr& message = m_messages[i].msg_hdr;
        message = {};
        message.msg_name = &to;
        message.msg_namelen = sizeof to;
        message.msg_iov = m_parts[i];
        message.msg_iovlen = blocks[i].payloadLength > 0 ? 2 : 1;
    }
    // A window the socket cannot take whole is finished by the time-out, like a lost one.
    for (int sent = 0; sent < count;) {
        const int n = ::sendmmsg(Handle(), m_messages + sent, static_cast<unsigned>(count - sent),
                                 MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n == 0 || errno != EINTR)
            break;
    }
}
