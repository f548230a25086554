#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "upgrade/tftp/TftpImageFile.h"
#include "upgrade/tftp/TftpProtocol.h"

class TftpPacketSink;
class TftpWindowOps;

// Which socket a datagram came through.
enum class TftpArrival {
    RequestPort,   // the port-69 listener: a read request there resets the time-out count
    TransferPort,  // the server's own socket
};

// The read half of TFTP for one transfer at a time: fed datagrams, it sends packets through
// the sink and reports log lines, progress, timer actions and the transfer notices to the
// window. It owns no socket and no timer; the window's timer calls Retransmit and
// AbortSession. Nothing is allocated per datagram.
class TftpSession {
public:
    explicit TftpSession(std::unique_ptr<TftpImageFile> image);
    TftpSession(const TftpSession&) = delete;
    TftpSession& operator=(const TftpSession&) = delete;

    // The one session record of the process, shared by every CTftpServer in turn.
    static TftpSession& ProcessRecord();

    // The server (sink) and window the session works for. Detach(sink) only detaches when
    // that sink is the attached one.
    void Attach(TftpWindowOps* window, TftpPacketSink* sink);
    void Detach(TftpPacketSink* sink);

    // Ends any session and serves files from folder from now on.
    void SetRootFolder(const QString& folder);

    void Dispatch(const uint8_t* data, int length, uint32_t peerAddress, uint16_t peerPort,
                  TftpArrival arrival);
    // Timer 1 fired and fewer than five time-outs have been counted: send the last packet again.
    void Retransmit();
    // The fifth time-out: tell the client with ERROR 0 "Drop session" and end the session.
    void AbortSession();
    // The server stops: the session ends and the image is closed, without a word to the client.
    void Stop();

    bool IsActive() const { return active_; }
    int BlockSize() const { return blockSize_; }

    // Receiving straight into the record spares a copy.
    uint8_t* ReceiveBuffer() { return received_; }
    static constexpr int ReceiveCapacity() { return tftp::kPacketBufferSize; }

private:
    void StartReadSession(const uint8_t* data, int length);
    void HandleAck(uint16_t block);
    void BeginTransfer();
    void SendNextBlock();
    void EndSession();
    void SendOutgoing();
    void Log(const QString& text);

    std::unique_ptr<TftpImageFile> image_;
    TftpWindowOps* window_ = nullptr;
    TftpPacketSink* sink_ = nullptr;

    std::string rootFolder_;  // local 8-bit, without a trailing "/"
    QString rootFolderText_;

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
