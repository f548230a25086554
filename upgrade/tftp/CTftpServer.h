#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/UdpSocket.h"
#include "upgrade/tftp/TftpPacketSink.h"
#include "upgrade/tftp/TftpSession.h"

// The TFTP read server: its own socket (bound by Create to the host address, port 0) is the
// transfer port every session packet leaves from and every ACK comes back to, and it holds its
// own session. Each session gets a port of its own, chosen by the system when the session
// starts: nobody who learnt an earlier one can reach the next transfer blind. It reads the clock for the session; whoever keeps its timer learns the next
// deadline from Deadline() after each step. Every call, destruction included, belongs on the
// thread that runs its socket.
//
// A lock-step client answers each block within a fraction of a millisecond, far sooner than
// the event loop comes round again. So after handling an ACK the server waits for the next one
// on its socket (up to kBurstWait, the first kSpinWait of it awake) and handles it at once, for
// at most the burst budget per receive event; then the event loop has its turn.
class CTftpServer : public platform::UdpSocket, public TftpPacketSink {
public:
    static constexpr std::chrono::microseconds kBurstWait{1000};
    // The first part of kBurstWait is spent polling without sleeping.
    static constexpr std::chrono::microseconds kSpinWait{100};
    static constexpr std::chrono::microseconds kDefaultBurstBudget{10000};

    // afterReceive runs after each receive event of the transfer port has been handled.
    CTftpServer(TftpSessionEvents& events, std::function<void()> afterReceive);
    // Ends a running session and closes its image.
    ~CTftpServer() override;

    void SetRootFolder(const QString& folder) { m_session.SetRootFolder(folder); }
    void SetTransferPortRequests(bool accepted) { m_session.SetTransferPortRequests(accepted); }
    // A datagram of the port-69 listener, with its sender.
    void HandleDatagram(const uint8_t* data, int length, uint16_t peerPort,
                        const QString& peerAddress);
    // The deadline has passed (or not quite: then nothing happens).
    void OnDeadline() { m_session.OnDeadline(TftpClock::now()); }
    std::optional<TftpTime> Deadline() const { return m_session.Deadline(); }
    const TftpSession& Session() const { return m_session; }
    // How long one receive event may go on handling ACKs that follow; 0 handles one datagram
    // per event (for a host that serves many sessions from one thread, say).
    void SetBurstBudget(std::chrono::microseconds budget) { m_burstBudget = budget; }

protected:
    void OnReceive(int errorCode) override;

private:
    // Receives and dispatches one datagram; false when none was waiting or it was unreadable.
    bool ReceiveOne();
    bool NextDatagramWithin(std::chrono::microseconds wait) const;
    void SendPacket(const uint8_t* data, int length, uint32_t address, uint16_t port) override;
    void RenewTransferPort(uint32_t address, uint16_t port) override;
    void ReleaseTransferPort() override { TakeFreshPort(nullptr); }
    // Swaps the socket for one on a new port, connected to peer unless it is null.
    void TakeFreshPort(const sockaddr_in* peer);
    void SendBlocks(const TftpDataBlock* blocks, int count, uint32_t address,
                    uint16_t port) override;

    TftpSession m_session;
    std::function<void()> m_afterReceive;
    std::chrono::microseconds m_burstBudget = kDefaultBurstBudget;
    bool m_sendBufferSized = false;
    mmsghdr m_messages[tftp::kMaxWindowSize] = {};
    iovec m_parts[tftp::kMaxWindowSize][2] = {};
};
