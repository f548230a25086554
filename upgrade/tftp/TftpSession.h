#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "upgrade/tftp/TftpImageFile.h"
#include "upgrade/tftp/TftpProtocol.h"
#include "upgrade/tftp/TftpSessionEvents.h"

class TftpPacketSink;

// Which socket a datagram came through.
enum class TftpArrival {
    RequestPort,   // the port-69 listener: a read request there resets the time-out count
    TransferPort,  // the server's own socket
};

// One read session of TFTP (RFC 1350 and its options) as a value: its peer, block, last packet,
// retransmission deadline, time-out count and end reason. It is a step function: a datagram
// with its sender and the time goes in (Dispatch), or the time once the deadline has passed
// (OnDeadline); packets leave through the sink, what the window shows through the events, and
// each step returns the next deadline. It owns no socket and no timer, and reads no clock.
// Nothing is allocated per datagram.
class TftpSession {
public:
    TftpSession(std::unique_ptr<TftpImageFile> image, TftpSessionEvents& events,
                TftpPacketSink& sink);
    TftpSession(const TftpSession&) = delete;
    TftpSession& operator=(const TftpSession&) = delete;

    // Ends any session and serves files from folder from now on.
    void SetRootFolder(const QString& folder);

    // A read request starts a session only while none is under way; its repeats get no answer.
    std::optional<TftpTime> Dispatch(const uint8_t* data, int length, uint32_t peerAddress,
                                     uint16_t peerPort, TftpArrival arrival, TftpTime now);
    // Once now has reached the deadline: the time-out is counted, and the last packet goes out
    // again, or on the session's fifth time-out ERROR "Drop session" ends it. Earlier, nothing.
    std::optional<TftpTime> OnDeadline(TftpTime now);
    // The server stops: the session ends and the image is closed, without a word to the client
    // or the events.
    void Stop();

    std::optional<TftpTime> Deadline() const { return deadline_; }
    bool IsActive() const { return active_; }
    // Time-outs counted since the last read request on port 69.
    int Timeouts() const { return timeouts_; }
    // How the last session ended; none while the first is under way or before it.
    std::optional<TftpSessionEnd> EndReason() const { return endReason_; }
    int BlockSize() const { return blockSize_; }

    // Receiving straight into the session spares a copy.
    uint8_t* ReceiveBuffer() { return received_; }
    static constexpr int ReceiveCapacity() { return tftp::kPacketBufferSize; }

private:
    void StartReadSession(const uint8_t* data, int length);
    void HandleAck(uint16_t block);
    void BeginTransfer();
    void SendNextBlock();
    void Resend();
    void Abort(TftpSessionEnd reason);
    void EndSession(TftpSessionEnd reason);
    void ArmDeadline() { deadline_ = now_ + std::chrono::milliseconds(retransmitIntervalMs_); }
    void SendOutgoing();

    std::unique_ptr<TftpImageFile> image_;
    TftpSessionEvents& events_;
    TftpPacketSink& sink_;

    std::string rootFolder_;  // local 8-bit, without a trailing "/"
    QString rootFolderText_;

    TftpTime now_{};
    std::optional<TftpTime> deadline_;
    int timeouts_ = 0;
    std::optional<TftpSessionEnd> endReason_;

    bool active_ = false;
    // The session ended by sending its empty last DATA block; a repeat of the ACK before it
    // means that block was lost, and it goes out again.
    bool completed_ = false;
    uint16_t lastPacketType_ = 0;
    uint16_t currentBlock_ = 0;
    uint32_t peerAddress_ = 0;
    uint16_t peerPort_ = 0;
    int blockSize_ = tftp::kDefaultBlockSize;
    int retransmitIntervalMs_ = tftp::kRetransmitIntervalMs;
    int64_t imageSize_ = 0;  // when the request was accepted
    int64_t bytesSent_ = 0;
    int progressPos_ = 0;
    int progressRange_ = 0;

    uint8_t received_[tftp::kPacketBufferSize] = {};
    uint8_t outgoing_[tftp::kPacketBufferSize] = {};
    int outgoingLength_ = 0;
};
