#include "upgrade/request/CUnicastSocket.h"

void CUnicastSocket::OnReceive(int) {
    uint16_t port = 0;
    m_received = ReceiveFrom(m_buffer, kBufferSize, &m_peerAddress, &port);
    m_peerPort = port;
    if (m_received >= 0) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_replyArrived = true;
    }
}

bool CUnicastSocket::ReplyArrived() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_replyArrived;
}
