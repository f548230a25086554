#pragma once

#include <cstdint>
#include <mutex>

#include "platform/UdpSocket.h"

// The command socket of the upgrade window: it sends the upgrade request from port 25125 of
// the host address. Replies are only noted; nothing interprets them.
class CUnicastSocket : public platform::UdpSocket {
public:
    CUnicastSocket() = default;
    ~CUnicastSocket() override = default;

    bool ReplyArrived() const;

    static constexpr int kBufferSize = 2000;

protected:
    void OnReceive(int errorCode) override;

private:
    uint8_t m_buffer[kBufferSize] = {};
    bool m_replyArrived = false;
    mutable std::mutex m_lock;  // guards m_replyArrived against a reader on another thread
};
