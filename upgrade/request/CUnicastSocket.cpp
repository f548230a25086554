/*
 * Records under the lock that some datagram was received, so another thread can poll ReplyArrived.
 */
#include "upgrade/request/CUnicastSocket.h"

void CUnicastSocket::OnReceive(int) {
    if (ReceiveFrom(m_buffer, kBufferSize) >= 0) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_replyArrived = true;
    }
}

bool CUnicastSocket::ReplyArrived() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_replyArrived;
}
