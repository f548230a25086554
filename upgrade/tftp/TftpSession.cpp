#include "upgrade/tftp/TftpSession.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/PrintableText.h"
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
    : image_(std::move(image)),
      events_(events),
      sink_(sink),
      windowPayload_(std::make_unique<uint8_t[]>(size_t(kMaxWindowSize) * kMaxBlockSize)) {}

void TftpSession::SetRootFolder(const QString& folder) {
    Stop();
    rootFolderText_ = folder;
    while (rootFolderText_.size() > 1 && rootFolderText_.endsWith(u'/')) rootFolderText_.chop(1);
    image_->UseFolder(rootFolderText_.toLocal8Bit().toStdString());
}

std::optional<TftpTime> TftpSession::Dispatch(const uint8_t* data, int length, uint32_t peerAddress,
                                              uint16_t peerPort, TftpArrival arrival,
                                              TftpTime now) {
    if (length < 2 || length > kPacketBufferSize) return deadline_;
    now_ = now;
    const uint16_t opcode = ReadU16(data);
    if (opcode == kOpReadRequest) {
        // One session at a time; the client's repeats get no answer.
        if (active_) return deadline_;
        if (arrival == TftpArrival::RequestPort)
            timeouts_ = 0;
        else if (!transferPortRequests_)
            return deadline_;
        StartSession(data, length, peerAddress, peerPort);
        return deadline_;
    }
    // The request port takes read requests only: an ACK or ERROR there belongs to no transfer.
    if (arrival == TftpArrival::RequestPort) return deadline_;

    const bool fromPeer = peerAddress == peerAddress_ && peerPort == peerPort_;
    if (!active_) {
        if (completed_ && fromPeer && opcode == kOpAck && length >= kHeaderSize &&
            ReadU16(data + 2) == static_cast<uint16_t>(currentBlock_ - 1))
            SendOutgoing();  // the empty last block was lost
        return deadline_;
    }
    if (!fromPeer) {
        // RFC 1350 4: ERROR 5 is for the client's own host, sending from another port. Anyone
        // else who hears it learns which port is the transfer's and can forge the client's ACKs.
        if (peerAddress == peerAddress_) AnswerStray(data, length, peerAddress, peerPort);
        return deadline_;
    }
    switch (opcode) {
        case kOpAck:
            if (length >= kHeaderSize) HandleAck(ReadU16(data + 2));
            break;
        case kOpError:
            ClearDeadline();
            EndSession(TftpSessionEnd::ClientError);
            break;
        default:
            // WRQ, OACK and anything unknown are ignored, and so is DATA: this server never
            // writes, truncates or creates a file.
            break;
    }
    return deadline_;
}

void TftpSession::OnPeerUnreachable() {
    // The client's host answered ICMP port unreachable: nobody there asked for this transfer
    // (a request forged in its name) or the client has gone.
    if (!active_) {
        if (std::exchange(completed_, false)) sink_.ReleaseTransferPort();
        return;
    }
    EndSession(TftpSessionEnd::ClientError);
}

void TftpSession::AnswerStray(const uint8_t* data, int length, uint32_t address, uint16_t port) {
    // An ERROR is never answered (two servers would echo each other for ever), nor is a datagram
    // too short to be TFTP, which keeps every answer within 20 bytes of what came in.
    if (length < kHeaderSize || ReadU16(data) == kOpError || port == 0) return;
    const auto interval = std::chrono::milliseconds(kStrayReplyIntervalMs);
    if (strayReplies_ < kStrayReplyBurst) {
        const auto earned = (now_ - strayRefilledAt_) / interval;
        if (earned > 0) {
            strayReplies_ = static_cast<int>(std::min<int64_t>(kStrayReplyBurst, strayReplies_ + earned));
            strayRefilledAt_ += earned * interval;
        }
    }
    if (strayReplies_ == 0) return;
    if (strayReplies_-- == kStrayReplyBurst) strayRefilledAt_ = now_;
    uint8_t reply[kUnknownTransferIdPacketLength];
    WriteU16(reply, kOpError);
    WriteU16(reply + 2, kErrorUnknownTransferId);
    std::memcpy(reply + kHeaderSize, kUnknownTransferIdMessage, sizeof kUnknownTransferIdMessage);
    sink_.SendPacket(reply, kUnknownTransferIdPacketLength, address, port);
}

std::optional<TftpTime> TftpSession::OnDeadline(TftpTime now) {
    if (!active_ || !deadline_ || now < *deadline_) return deadline_;
    now_ = now;
    if (earlyResendAt_ && timeoutAt_ && now < *timeoutAt_) {
        // Late by a few round trips: most likely lost. One more copy, and the time-out stays.
        earlyResendAt_.reset();
        deadline_ = timeoutAt_;
        Resend(Arm::Keep);
        return deadline_;
    }
    ClearDeadline();
    ++timeouts_;
    if (++timeoutsInARow_ >= kTimeoutsBeforeAbort)
        Abort(TftpSessionEnd::TimedOut);
    else
        Resend(Arm::Retry);
    return deadline_;
}

void TftpSession::StartSession(const uint8_t* data, int length, uint32_t peerAddress,
                               uint16_t peerPort) {
    active_ = true;
    completed_ = false;
    optionsAcknowledged_ = false;
    lastPacketType_ = 0;
    currentBlock_ = 0;
    timeoutsInARow_ = 0;
    smoothedRoundTrip_.reset();
    peerAddress_ = peerAddress;
    peerPort_ = peerPort;
    strayReplies_ = kStrayReplyBurst;
    StartReadSession(data, length);
}

void TftpSession::StartReadSession(const uint8_t* data, int length) {
    ReadRequest request;
    ParseReadRequest(data, length, &request);
    const QString separator = rootFolderText_.endsWith(u'/') ? QString() : QStringLiteral("/");
    const QString requestedName =
        platform::PrintableText(QString::fromUtf8(request.name), platform::TextFor::LogPane);
    events_.AppendLog(QStringLiteral("Received a Read request from %1 on port %2 (file: %3).\r\n")
                          .arg(platform::FormatIPv4(peerAddress_))
                          .arg(peerPort_)
                          .arg(rootFolderText_ + separator + requestedName));

    std::string_view fileName;
    if (!FolderLevelName(request.name, &fileName) || !image_->Open(std::string(fileName))) {
        events_.AppendLog(QStringLiteral("File is not found!\r\n"));
        EndSession(TftpSessionEnd::NotFound);
        return;
    }
    // The size known now is what the session serves, whatever happens to the file meanwhile.
    imageSize_ = image_->Size();

    SessionOptions options;
    const int oackLength =
        NegotiateOptions(request.options, imageSize_, &options, outgoing_, kPacketBufferSize);
    blockSize_ = options.blockSize;
    retransmitIntervalMs_ = options.retransmitIntervalMs;
    windowed_ = options.windowSize > 0;
    windowSize_ = windowed_ ? options.windowSize : 1;
    sink_.RenewTransferPort(peerAddress_, peerPort_);
    if (oackLength > 0) {
        // The OACK waits for ACK 0 under the same timer and time-out count as a DATA block.
        optionsAcknowledged_ = true;
        outgoingLength_ = oackLength;
        lastPacketType_ = kOpOptionAck;
        ArmDeadline(Arm::Progress);
        SendOutgoing();
        return;
    }
    BeginTransfer();
    SendWindow(Arm::Progress);
}

void TftpSession::HandleAck(uint16_t block) {
    if (lastPacketType_ == kOpOptionAck) {
        // 0 acknowledges the OACK; a number beyond it is an ACK for a block not sent yet.
        if (block == 0) {
            MeasureRoundTrip();
            ClearDeadline();
            timeoutsInARow_ = 0;
            BeginTransfer();
            SendWindow(Arm::Progress);
        } else if (block < 0x8000) {
            events_.Beep();
            Resend(Arm::Keep);
        }
        return;
    }
    if (lastPacketType_ != kOpData) return;
    // Serial number arithmetic follows the block number through its roll-over from 65535 to
    // 0: up to the blocks sent lies inside the window, the next 32767 numbers lie beyond the
    // last block sent, the rest are old or duplicate ACKs.
    const uint16_t ahead = static_cast<uint16_t>(block - static_cast<uint16_t>(ackedBlock_));
    if (ahead == 0) {
        // A windowed client repeats its last ACK when the first block of a window is missing.
        // So may a stray copy of a block sent twice, and answering that would send every
        // window twice from then on: only an ACK past every block ever sent twice counts.
        if (windowed_ && sentBlock_ > ackedBlock_ && ackedBlock_ > resentUpTo_) {
            sentBlock_ = ackedBlock_;
            SendWindow(Arm::Keep);
        }
    } else if (ahead <= sentBlock_ - ackedBlock_) {
        ackedBlock_ += ahead;
        MeasureRoundTrip();
        timeoutsInARow_ = 0;
        // RFC 7440 5: an ACK inside the window means what followed it was lost, and the window
        // starts again after it, but once per flight: a sweep of ACKs 1, 2, 3, ... would
        // otherwise draw a whole window for each. A later one inside the same flight only
        // acknowledges, and the deadline stands for the blocks still out.
        if (ackedBlock_ < restartedFlightEnd_) return;
        if (ackedBlock_ < sentBlock_) restartedFlightEnd_ = sentBlock_;
        ClearDeadline();
        sentBlock_ = ackedBlock_;  // whatever followed a gap goes out again
        SendWindow(Arm::Progress);
    } else if (static_cast<uint16_t>(block - currentBlock_ - 1) < 0x7FFF) {
        // An ACK for a block not sent yet: signal it and resend, but keep waiting for the
        // outstanding blocks' own ACKs. In a window each one costs a single block.
        events_.Beep();
        if (windowed_)
            ResendFirstUnacknowledged();
        else
            Resend(Arm::Keep);
    }
}

void TftpSession::MeasureRoundTrip() {
    if (resentSinceFresh_ || !optionsAcknowledged_) return;
    const TftpClock::duration sample = now_ - freshSentAt_;
    smoothedRoundTrip_ =
        smoothedRoundTrip_ ? (*smoothedRoundTrip_ * 7 + sample) / 8 : sample;
}

void TftpSession::ArmDeadline(Arm arm) {
    if (arm != Arm::Progress) resentSinceFresh_ = true;
    if (arm == Arm::Keep && timeoutAt_) {
        // The copy just sent stands for the early resend; the time-out stays where it was.
        earlyResendAt_.reset();
        deadline_ = timeoutAt_;
        return;
    }
    const auto interval = std::chrono::milliseconds(retransmitIntervalMs_);
    timeoutAt_ = now_ + interval;
    earlyResendAt_.reset();
    if (arm == Arm::Progress) {
        freshSentAt_ = now_;
        resentSinceFresh_ = false;
        if (smoothedRoundTrip_) {
            const auto early = std::max<TftpClock::duration>(
                std::chrono::milliseconds(kMinEarlyRetransmitMs),
                *smoothedRoundTrip_ * kEarlyRetransmitRoundTrips);
            if (early * 2 <= interval) earlyResendAt_ = now_ + early;
        }
    }
    deadline_ = earlyResendAt_ ? earlyResendAt_ : timeoutAt_;
}

void TftpSession::ClearDeadline() {
    deadline_.reset();
    timeoutAt_.reset();
    earlyResendAt_.reset();
}

void TftpSession::ResendFirstUnacknowledged() {
    const int64_t block = ackedBlock_ + 1;
    const int slot = static_cast<int>((block - 1) % windowSize_);
    if (block > sentBlock_ || slotBlock_[slot] != block) return;
    uint8_t header[kHeaderSize];
    WriteU16(header, kOpData);
    WriteU16(header + 2, static_cast<uint16_t>(block));
    const TftpDataBlock one{header, windowPayload_.get() + size_t(slot) * blockSize_,
                            BlockLength(block)};
    sink_.SendBlocks(&one, 1, peerAddress_, peerPort_);
}

void TftpSession::BeginTransfer() {
    currentBlock_ = 0;
    progressPos_ = 0;
    ackedBlock_ = sentBlock_ = builtBlock_ = 0;
    resentUpTo_ = -1;
    restartedFlightEnd_ = 0;
    std::fill(std::begin(slotBlock_), std::end(slotBlock_), 0);
    const int64_t blocks = imageSize_ / blockSize_;
    lastBlock_ = optionsAcknowledged_ ? blocks + 1 : (imageSize_ + blockSize_ - 1) / blockSize_;
    progressRange_ = blocks > INT_MAX ? INT_MAX : static_cast<int>(blocks);
    events_.SetProgressRange(progressRange_);
}

int TftpSession::BlockLength(int64_t block) const {
    return static_cast<int>(std::clamp<int64_t>(imageSize_ - (block - 1) * blockSize_, 0,
                                                 blockSize_));
}

void TftpSession::SendWindow(Arm arm) {
    if (ackedBlock_ == lastBlock_) {
        Complete();
        return;
    }
    const int64_t first = sentBlock_ + 1;
    const int64_t last = std::min(ackedBlock_ + windowSize_, lastBlock_);
    if (first > last) return;
    if (!LoadBlocks(first, last)) {
        // The file was cut or replaced: a short or empty block now would tell the client
        // the image is complete.
        if (last > builtBlock_) {
            progressPos_ = static_cast<int>(std::min<int64_t>(builtBlock_ + 1, INT_MAX));
            events_.SetProgressPos(progressPos_);
        }
        Abort(TftpSessionEnd::ReadError);
        return;
    }
    const bool repeats = first <= builtBlock_;
    if (repeats) resentUpTo_ = std::max(resentUpTo_, std::min(last, builtBlock_));
    // Progress moves once per window: a signal per block would cost more than the block.
    if (last > builtBlock_) {
        progressPos_ = static_cast<int>(std::min<int64_t>(last, INT_MAX));
        events_.SetProgressPos(progressPos_);
    }
    int count = 0;
    for (int64_t block = first; block <= last; ++block, ++count) {
        const int slot = static_cast<int>((block - 1) % windowSize_);
        uint8_t* header = windowHeaders_[count];
        WriteU16(header, kOpData);
        WriteU16(header + 2, static_cast<uint16_t>(block));
        const int length = BlockLength(block);
        windowBlocks_[count] = {header, windowPayload_.get() + size_t(slot) * blockSize_, length};
        if (block > builtBlock_) {
            builtBlock_ = block;
            if (length > 0) events_.OnTransferBlock();
        }
    }
    sentBlock_ = last;
    currentBlock_ = static_cast<uint16_t>(last);
    lastPacketType_ = kOpData;
    ArmDeadline(arm);
    // The ACK of blocks sent again may answer a copy: it measures no round trip.
    if (repeats) resentSinceFresh_ = true;
    sink_.SendBlocks(windowBlocks_, count, peerAddress_, peerPort_);
}

bool TftpSession::LoadBlocks(int64_t first, int64_t last) {
    for (int64_t block = first; block <= last;) {
        int slot = static_cast<int>((block - 1) % windowSize_);
        if (slotBlock_[slot] == block) {
            ++block;
            continue;
        }
        // A run of missing blocks that lie side by side in the buffer is one read.
        int64_t end = block;
        while (end < last && slot + (end - block) + 1 < windowSize_ &&
               slotBlock_[slot + (end - block) + 1] != end + 1)
            ++end;
        const int64_t offset = (block - 1) * blockSize_;
        const int wanted = static_cast<int>(
            std::clamp<int64_t>(imageSize_ - offset, 0, (end - block + 1) * blockSize_));
        if (wanted > 0 &&
            image_->ReadAt(offset, windowPayload_.get() + size_t(slot) * blockSize_, wanted) !=
                wanted)
            return false;
        for (; block <= end; ++block) slotBlock_[slot++] = block;
    }
    return true;
}

void TftpSession::Complete() {
    ClearDeadline();
    if (optionsAcknowledged_) {
        events_.AppendLog(QStringLiteral("Read session is completed successfully.\r\n"));
        events_.OnTransferFinished();
        EndSession(TftpSessionEnd::Completed);
        return;
    }
    // Without options the transfer ends with an empty block after the last one with data, even
    // a short one: modules made for this server may wait for it.
    ++progressPos_;
    events_.SetProgressPos(progressPos_);
    ++currentBlock_;
    WriteU16(outgoing_, kOpData);
    WriteU16(outgoing_ + 2, currentBlock_);
    outgoingLength_ = kHeaderSize;
    lastPacketType_ = kOpData;
    events_.AppendLog(QStringLiteral("Read session is completed successfully.\r\n"));
    events_.OnTransferFinished();
    completed_ = true;  // the port stays for a repeat of the last ACK, until the next request
    EndSession(TftpSessionEnd::Completed);
    SendOutgoing();  // its ACK is not awaited
}

void TftpSession::Resend(Arm arm) {
    if (lastPacketType_ == kOpData) {
        sentBlock_ = ackedBlock_;
        SendWindow(arm);
        return;
    }
    ArmDeadline(arm);
    SendOutgoing();
}

void TftpSession::Abort(TftpSessionEnd reason) {
    ClearDeadline();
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
    ClearDeadline();
    image_->Close();
    if (active_) endReason_ = TftpSessionEnd::Stopped;
    active_ = false;
    completed_ = false;
}

void TftpSession::EndSession(TftpSessionEnd reason) {
    ClearDeadline();
    image_->Close();
    active_ = false;
    endReason_ = reason;
    if (!completed_) sink_.ReleaseTransferPort();
    events_.OnSessionEnded(reason);
}

void TftpSession::SendOutgoing() {
    sink_.SendPacket(outgoing_, outgoingLength_, peerAddress_, peerPort_);
}
