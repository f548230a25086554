#pragma once

#include <QString>
#include <cstdint>

#include "platform/UdpSocket.h"
#include "upgrade/tftp/TftpPacketSink.h"
#include "upgrade/tftp/TftpTimeoutRule.h"

class TftpSession;
class TftpWindowOps;

// The TFTP read server: its own socket (bound by Create to the host address, port 0) is the
// transfer port every session packet leaves from and every ACK comes back to. It drives the
// process-wide session record. Every call, destruction included, belongs on the UI thread.
class CTftpServer : public platform::UdpSocket, public TftpPacketSink, public TftpSessionControl {
public:
    explicit CTftpServer(TftpWindowOps* window);
    // Ends a running session and closes its image.
    ~CTftpServer() override;

    void SetRootFolder(const QString& folder);
    // A datagram of the port-69 listener, with its sender.
    void HandleDatagram(const uint8_t* data, int length, uint16_t peerPort,
                        const QString& peerAddress);
    void Retransmit() override;
    void AbortSession() override;
    bool SessionActive() const;

protected:
    void OnReceive(int errorCode) override;

private:
    void SendPacket(const uint8_t* data, int length, uint32_t address, uint16_t port) override;

    TftpSession& m_session;
};
