#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/UdpSocket.h"
#include "upgrade/tftp/TftpPacketSink.h"
#include "upgrade/tftp/TftpSession.h"

// The TFTP read server: its own socket (bound by Create to the host address, port 0) is the
// transfer port every session packet leaves from and every ACK comes back to, and it holds its
// own session. It reads the clock for the session; whoever keeps its timer learns the next
// deadline from Deadline() after each step. Every call, destruction included, belongs on the
// thread that runs its socket.
class CTftpServer : public platform::UdpSocket, public TftpPacketSink {
public:
    // afterReceive runs after each datagram of the transfer port has been handled.
    CTftpServer(TftpSessionEvents& events, std::function<void()> afterReceive);
    // Ends a running session and closes its image.
    ~CTftpServer() override;

    void SetRootFolder(const QString& folder) { m_session.SetRootFolder(folder); }
    // A datagram of the port-69 listener, with its sender.
    void HandleDatagram(const uint8_t* data, int length, uint16_t peerPort,
                        const QString& peerAddress);
    // The deadline has passed (or not quite: then nothing happens).
    void OnDeadline() { m_session.OnDeadline(TftpClock::now()); }
    std::optional<TftpTime> Deadline() const { return m_session.Deadline(); }
    const TftpSession& Session() const { return m_session; }

protected:
    void OnReceive(int errorCode) override;

private:
    void SendPacket(const uint8_t* data, int length, uint32_t address, uint16_t port) override;

    TftpSession m_session;
    std::function<void()> m_afterReceive;
};
