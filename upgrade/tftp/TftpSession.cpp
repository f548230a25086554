#include "upgrade/tftp/TftpSession.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/UdpSocket.h"
#include "upgrade/tftp/TftpOptions.h"
#include "upgrade/tftp/TftpPacketSink.h"
#include "upgrade/tftp/TftpRequest.h"

using namespace tftp;

namespace {

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void WriteU16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

}  // namespace

TftpSession::TftpSession(std::unique_ptr<TftpImageFile> image, TftpSessionEvents& events,
                         TftpPacketSink& sink)
    : image_(std::move(image)), events_(events), sink_(sink) {}

void TftpSession::SetRootFolder(const QString& folder) {
    Stop();
    rootFolderText_ = folder;
    while (rootFolderText_.size() > 1 && rootFolderText_.endsWith(u'/')) rootFolderText_.chop(1);
    rootFolder_ = rootFolderText_.toLocal8Bit().toStdString();
}

std::optional<TftpTime> TftpSession::Dispatch(const uint8_t* data, int length, uint32_t peerAddress,
                                              uint16_t peerPort, TftpArrival arrival,
                                              TftpTime now) {
    if (length < 2 || length > kPacketBufferSize) return deadline_;
    now_ = now;
    switch (ReadU16(data)) {
        case kOpReadRequest:
            if (active_) break;  // one session at a time; the client's repeats get no answer
            if (arrival == TftpArrival::RequestPort) timeouts_ = 0;
            active_ = true;
            completed_ = false;
            lastPacketType_ = 0;
            currentBlock_ = 0;
            peerAddress_ = peerAddress;
            peerPort_ = peerPort;
            StartReadSession(data, length);
            break;
        case kOpAck:
            // Only the session's peer may drive it; the port is not compared, since modules may
            // answer from another one.
            if (length < kHeaderSize || peerAddress != peerAddress_) break;
            if (active_) {
                HandleAck(ReadU16(data + 2));
            } else if (completed_ && peerPort == peerPort_ &&
                       ReadU16(data + 2) == static_cast<uint16_t>(currentBlock_ - 1)) {
                SendOutgoing();  // the empty last block was lost
            }
            break;
        case kOpError:
            if (!active_ || peerAddress != peerAddress_) break;
            deadline_.reset();
            EndSession(TftpSessionEnd::ClientError);
            break;
        default:
            // WRQ, OACK and anything unknown are ignored, and so is DATA: this server never
            // writes, truncates or creates a file.
            break;
    }
    return deadline_;
}

std::optional<TftpTime> TftpSession::OnDeadline(TftpTime now) {
    if (!active_ || !deadline_ || now < *deadline_) return deadline_;
    now_ = now;
    deadline_.reset();
    // The count is per session, not per block: a session tolerates four time-outs.
    if (++timeouts_ >= kTimeoutsBeforeAbort)
        Abort(TftpSessionEnd::TimedOut);
    else
        Resend();
    return deadline_;
}

void TftpSession::StartReadSession(const uint8_t* data, int length) {
    ReadRequest request;
    ParseReadRequest(data, length, &request);
    const QString separator = rootFolderText_.endsWith(u'/') ? QString() : QStringLiteral("/");
    events_.AppendLog(QStringLiteral("Received a Read request from %1 on port %2 (file: %3).\r\n")
                          .arg(platform::FormatIPv4(peerAddress_))
                          .arg(peerPort_)
                          .arg(rootFolderText_ + separator + SanitizeForLog(request.name)));

    std::string_view fileName;
    if (!FolderLevelName(request.name, &fileName) ||
        !image_->Open(rootFolder_, std::string(fileName))) {
        events_.AppendLog(QStringLiteral("File is not found!\r\n"));
        EndSession(TftpSessionEnd::NotFound);
        return;
    }
    // The size known now is what the session serves, whatever happens to the file meanwhile.
    imageSize_ = image_->Size();
    bytesSent_ = 0;

    SessionOptions options;
    const int oackLength =
        NegotiateOptions(request.options, imageSize_, &options, outgoing_, kPacketBufferSize);
    blockSize_ = options.blockSize;
    retransmitIntervalMs_ = options.retransmitIntervalMs;
    if (oackLength > 0) {
        // The OACK waits for ACK 0 under the same timer and time-out count as a DATA block.
        outgoingLength_ = oackLength;
        lastPacketType_ = kOpOptionAck;
        ArmDeadline();
        SendOutgoing();
        return;
    }
    BeginTransfer();
    SendNextBlock();
}

void TftpSession::HandleAck(uint16_t block) {
    if (lastPacketType_ != kOpOptionAck && lastPacketType_ != kOpData) return;
    // Serial number arithmetic, so that the test follows the block number through its
    // roll-over from 65535 to 0: 0 is the outstanding block, 1..32767 lie beyond it, the
    // rest are old or duplicate ACKs.
    const uint16_t ahead = static_cast<uint16_t>(block - currentBlock_);
    if (ahead == 0) {
        deadline_.reset();
        if (lastPacketType_ == kOpOptionAck) BeginTransfer();
        SendNextBlock();
    } else if (ahead < 0x8000) {
        // An ACK for a block not sent yet: signal it and resend, but keep waiting for the
        // outstanding block's own ACK.
        events_.Beep();
        Resend();
    }
}

void TftpSession::BeginTransfer() {
    currentBlock_ = 0;
    progressPos_ = 0;
    const int64_t blocks = imageSize_ / blockSize_;
    progressRange_ = blocks > INT_MAX ? INT_MAX : static_cast<int>(blocks);
    events_.SetProgressRange(progressRange_);
}

void TftpSession::SendNextBlock() {
    ++progressPos_;
    events_.SetProgressPos(progressPos_);
    ++currentBlock_;
    WriteU16(outgoing_, kOpData);
    WriteU16(outgoing_ + 2, currentBlock_);
    lastPacketType_ = kOpData;

    const int wanted = static_cast<int>(std::min<int64_t>(blockSize_, imageSize_ - bytesSent_));
    const int read = wanted > 0 ? image_->Read(outgoing_ + kHeaderSize, wanted) : 0;
    if (read != wanted) {
        // The file was cut or replaced: a short or empty block now would tell the client
        // the image is complete.
        Abort(TftpSessionEnd::ReadError);
        return;
    }
    bytesSent_ += read;
    outgoingLength_ = kHeaderSize + read;
    if (read > 0) {
        ArmDeadline();
        events_.OnTransferBlock();
        SendOutgoing();
        return;
    }
    events_.AppendLog(QStringLiteral("Read session is completed successfully.\r\n"));
    events_.OnTransferFinished();
    EndSession(TftpSessionEnd::Completed);
    completed_ = true;
    SendOutgoing();  // its ACK is not awaited
}

void TftpSession::Resend() {
    ArmDeadline();
    SendOutgoing();
}

void TftpSession::Abort(TftpSessionEnd reason) {
    deadline_.reset();
    image_->Close();
    WriteU16(outgoing_, kOpError);
    WriteU16(outgoing_ + 2, kErrorNotDefined);
    std::memcpy(outgoing_ + kHeaderSize, kDropSessionMessage, sizeof kDropSessionMessage);
    outgoingLength_ = kDropSessionPacketLength;
    lastPacketType_ = kOpError;
    SendOutgoing();
    events_.AppendLog(QStringLiteral("Read session aborted!\r\n"));
    EndSession(reason);
}

void TftpSession::Stop() {
    deadline_.reset();
    image_->Close();
    if (active_) endReason_ = TftpSessionEnd::Stopped;
    active_ = false;
    completed_ = false;
}

void TftpSession::EndSession(TftpSessionEnd reason) {
    image_->Close();
    active_ = false;
    endReason_ = reason;
    events_.OnSessionEnded(reason);
}

void TftpSession::SendOutgoing() {
    sink_.SendPacket(outgoing_, outgoingLength_, peerAddress_, peerPort_);
}
