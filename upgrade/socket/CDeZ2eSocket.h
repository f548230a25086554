#pragma once

#include <functional>
#include <utility>

#include "platform/UdpSocket.h"

// A listening UDP socket that hands each receive event to the handler it was made with: the
// TFTP host's request listener on port 69, the DHCP host's socket on port 67. The handler reads
// the datagram itself from the socket.
class CDeZ2eSocket : public platform::UdpSocket {
public:
    explicit CDeZ2eSocket(std::function<void()> onReceive) : m_onReceive(std::move(onReceive)) {}

protected:
    void OnReceive(int errorCode) override {
        if (m_onReceive)
            m_onReceive();
        else
            UdpSocket::OnReceive(errorCode);  // nobody listens: drain
    }

private:
    std::function<void()> m_onReceive;
};
