#pragma once

#include "platform/UdpSocket.h"

// What the upgrade window (or a headless host) does with the datagrams of its two listening
// sockets. The receiver reads the datagram itself from the socket it owns.
class DeZ2eReceiver {
public:
    virtual ~DeZ2eReceiver() = default;
    virtual void OnTftpReceive() = 0;
    virtual void OnDhcpReceive() = 0;
};

// A UDP socket that forwards its receive events: mode 1 to OnTftpReceive (the TFTP request
// listener on port 69), mode 2 to OnDhcpReceive (the DHCP/BOOTP socket on port 67).
class CDeZ2eSocket : public platform::UdpSocket {
public:
    static constexpr int kTftpMode = 1;
    static constexpr int kDhcpMode = 2;

    CDeZ2eSocket(DeZ2eReceiver* window, int mode) : m_window(window), m_mode(mode) {}

protected:
    void OnReceive(int errorCode) override {
        if (m_mode == kTftpMode && m_window)
            m_window->OnTftpReceive();
        else if (m_mode == kDhcpMode && m_window)
            m_window->OnDhcpReceive();
        else
            UdpSocket::OnReceive(errorCode);  // nobody listens: drain
    }

private:
    DeZ2eReceiver* m_window;
    int m_mode;
};
