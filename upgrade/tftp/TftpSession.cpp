#include "upgrade/tftp/TftpSession.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "platform/PrintableText.h"
#include "platform/UdpSocket.h"
#include "platform/WireReader.h"
#include "platform/WireWriter.h"
#include "upgrade/tftp/TftpOptions.h"
#include "upgrade/tftp/TftpPacketSink.h"
#include "upgrade/tftp/TftpRequest.h"

using namespace tftp;

namespace {

// The opcode and the number after it (block number or error code) of a datagram that holds both.
struct TftpHeader {
    uint16_t opcode = 0;
    uint16_t number = 0;
    bool complete = false;
};

TftpHeader ReadHeader(const uint8_t* data, int length) {
    platform::WireReader reader(data, static_cast<size_t>(length));
    TftpHeader header;
    header.opcode = reader.U16();
    header.number = reader.U16();
    header.complete = reader.ok();
    return header;
}

void WriteHeader(uint8_t* packet, uint16_t opcode, uint16_t number) {
    platform::WireWriter writer(packet, kHeaderSize);
    writer.U16(opcode);
    writer.U16(number);
}

// ERROR with its code and message, into a buffer of exactly its size.
void WriteError(uint8_t* packet, int length, uint16_t code, std::string_view message) {
    platform::WireWriter writer(packet, static_cast<size_t>(length));
    writer.U16(kOpError);
    writer.U16(code);
    writer.CString(message);
}

}  // namespace

TftpSession::TftpSession(std::unique_ptr<TftpImageFile> image, TftpSessionEvents& events,
                         TftpPacketSink& sink)
    : m_image(std::move(image)),
      m_events(events),
      m_sink(sink),
      m_windowPayload(std::make_unique<uint8_t[]>(size_t(kMaxWindowSize) * kMaxBlockSize)) {}

void TftpSession::SetRootFolder(const QString& folder) {
    Stop();
    m_rootFolderText = folder;
    while (m_rootFolderText.size() > 1 && m_rootFolderText.endsWith(u'/')) m_rootFolderText.chop(1);
    m_image->UseFolder(m_rootFolderText.toLocal8Bit().toStdString());
}

std::optional<TftpTime> TftpSession::Dispatch(const uint8_t* data, int length, uint32_t peerAddress,
                                              uint16_t peerPort, TftpArrival arrival,
                                              TftpTime now) {
    if (length < 2 || length > kPacketBufferSize) return m_deadline;
    m_now = now;
    const TftpHeader header = ReadHeader(data, length);
    const uint16_t opcode = header.opcode;
    if (opcode == kOpReadRequest) {
        // One session at a time; the client's repeats get no answer.
        if (m_active) return m_deadline;
        if (arrival == TftpArrival::RequestPort)
            m_timeouts = 0;
        else if (!m_transferPortRequests)
            return m_deadline;
        StartSession(data, length, peerAddress, peerPort);
        return m_deadline;
    }
    // The request port takes read requests only: an ACK or ERROR there belongs to no transfer.
    if (arrival == TftpArrival::RequestPort) return m_deadline;

    const bool fromPeer = peerAddress == m_peerAddress && peerPort == m_peerPort;
    if (!m_active) {
        if (m_completed && fromPeer && opcode == kOpAck && header.complete &&
            header.number == static_cast<uint16_t>(m_currentBlock - 1))
            SendOutgoing();  // the empty last block was lost
        return m_deadline;
    }
    if (!fromPeer) {
        // RFC 1350 4: ERROR 5 is for the client's own host, sending from another port. Anyone
        // else who hears it learns which port is the transfer's and can forge the client's ACKs.
        if (peerAddress == m_peerAddress) AnswerStray(data, length, peerAddress, peerPort);
        return m_deadline;
    }
    switch (opcode) {
        case kOpAck:
            if (header.complete) HandleAck(header.number);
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
    return m_deadline;
}

void TftpSession::OnPeerUnreachable() {
    // The client's host answered ICMP port unreachable: nobody there asked for this transfer
    // (a request forged in its name) or the client has gone.
    if (!m_active) {
        if (std::exchange(m_completed, false)) m_sink.ReleaseTransferPort();
        return;
    }
    EndSession(TftpSessionEnd::ClientError);
}

void TftpSession::AnswerStray(const uint8_t* data, int length, uint32_t address, uint16_t port) {
    // An ERROR is never answered (two servers would echo each other for ever), nor is a datagram
    // too short to be TFTP, which keeps every answer within 20 bytes of what came in.
    const TftpHeader header = ReadHeader(data, length);
    if (!header.complete || header.opcode == kOpError || port == 0) return;
    const auto interval = std::chrono::milliseconds(kStrayReplyIntervalMs);
    if (m_strayReplies < kStrayReplyBurst) {
        const auto earned = (m_now - m_strayRefilledAt) / interval;
        if (earned > 0) {
            m_strayReplies =
                static_cast<int>(std::min<int64_t>(kStrayReplyBurst, m_strayReplies + earned));
            m_strayRefilledAt += earned * interval;
        }
    }
    if (m_strayReplies == 0) return;
    if (m_strayReplies-- == kStrayReplyBurst) m_strayRefilledAt = m_now;
    uint8_t reply[kUnknownTransferIdPacketLength];
    WriteError(reply, kUnknownTransferIdPacketLength, kErrorUnknownTransferId,
               kUnknownTransferIdMessage);
    m_sink.SendPacket(reply, kUnknownTransferIdPacketLength, address, port);
}

std::optional<TftpTime> TftpSession::OnDeadline(TftpTime now) {
    if (!m_active || !m_deadline || now < *m_deadline) return m_deadline;
    m_now = now;
    if (m_earlyResendAt && m_timeoutAt && now < *m_timeoutAt) {
        // Late by a few round trips: most likely lost. One more copy, and the time-out stays.
        m_earlyResendAt.reset();
        m_deadline = m_timeoutAt;
        Resend(Arm::Keep);
        return m_deadline;
    }
    ClearDeadline();
    ++m_timeouts;
    if (++m_timeoutsInARow >= kTimeoutsBeforeAbort)
        Abort(TftpSessionEnd::TimedOut);
    else
        Resend(Arm::Retry);
    return m_deadline;
}

void TftpSession::StartSession(const uint8_t* data, int length, uint32_t peerAddress,
                               uint16_t peerPort) {
    m_active = true;
    m_completed = false;
    m_optionsAcknowledged = false;
    m_lastPacketType = 0;
    m_currentBlock = 0;
    m_timeoutsInARow = 0;
    m_smoothedRoundTrip.reset();
    m_peerAddress = peerAddress;
    m_peerPort = peerPort;
    m_strayReplies = kStrayReplyBurst;
    StartReadSession(data, length);
}

void TftpSession::StartReadSession(const uint8_t* data, int length) {
    ReadRequest request;
    ParseReadRequest(data, length, &request);
    const QString separator = m_rootFolderText.endsWith(u'/') ? QString() : QStringLiteral("/");
    const QString requestedName =
        platform::PrintableText(QString::fromUtf8(request.name), platform::TextFor::LogPane);
    m_events.AppendLog(QStringLiteral("Received a Read request from %1 on port %2 (file: %3).\r\n")
                           .arg(platform::FormatIPv4(m_peerAddress))
                           .arg(m_peerPort)
                           .arg(m_rootFolderText + separator + requestedName));

    std::string_view fileName;
    if (!FolderLevelName(request.name, &fileName) || !m_image->Open(std::string(fileName))) {
        m_events.AppendLog(QStringLiteral("File is not found!\r\n"));
        EndSession(TftpSessionEnd::NotFound);
        return;
    }
    // The size known now is what the session serves, whatever happens to the file meanwhile.
    m_imageSize = m_image->Size();

    SessionOptions options;
    const int oackLength =
        NegotiateOptions(request.options, m_imageSize, &options, m_outgoing, kPacketBufferSize);
    m_blockSize = options.blockSize;
    m_retransmitIntervalMs = options.retransmitIntervalMs;
    m_windowed = options.windowSize > 0;
    m_windowSize = m_windowed ? options.windowSize : 1;
    m_sink.RenewTransferPort(m_peerAddress, m_peerPort);
    if (oackLength > 0) {
        // The OACK waits for ACK 0 under the same timer and time-out count as a DATA block.
        m_optionsAcknowledged = true;
        m_outgoingLength = oackLength;
        m_lastPacketType = kOpOptionAck;
        ArmDeadline(Arm::Progress);
        SendOutgoing();
        return;
    }
    BeginTransfer();
    SendWindow(Arm::Progress);
}

void TftpSession::HandleAck(uint16_t block) {
    if (m_lastPacketType == kOpOptionAck) {
        // 0 acknowledges the OACK; a number beyond it is an ACK for a block not sent yet.
        if (block == 0) {
            MeasureRoundTrip();
            ClearDeadline();
            m_timeoutsInARow = 0;
            BeginTransfer();
            SendWindow(Arm::Progress);
        } else if (block < 0x8000) {
            m_events.Beep();
            Resend(Arm::Keep);
        }
        return;
    }
    if (m_lastPacketType != kOpData) return;
    // Serial number arithmetic follows the block number through its roll-over from 65535 to
    // 0: up to the blocks sent lies inside the window, the next 32767 numbers lie beyond the
    // last block sent, the rest are old or duplicate ACKs.
    const uint16_t ahead = static_cast<uint16_t>(block - static_cast<uint16_t>(m_ackedBlock));
    if (ahead == 0) {
        // A windowed client repeats its last ACK when the first block of a window is missing.
        // So may a stray copy of a block sent twice, and answering that would send every
        // window twice from then on: only an ACK past every block ever sent twice counts.
        if (m_windowed && m_sentBlock > m_ackedBlock && m_ackedBlock > m_resentUpTo) {
            m_sentBlock = m_ackedBlock;
            SendWindow(Arm::Keep);
        }
    } else if (ahead <= m_sentBlock - m_ackedBlock) {
        m_ackedBlock += ahead;
        MeasureRoundTrip();
        m_timeoutsInARow = 0;
        // RFC 7440 5: an ACK inside the window means what followed it was lost, and the window
        // starts again after it, but once per flight: a sweep of ACKs 1, 2, 3, ... would
        // otherwise draw a whole window for each. A later one inside the same flight only
        // acknowledges, and the deadline stands for the blocks still out.
        if (m_ackedBlock < m_restartedFlightEnd) return;
        if (m_ackedBlock < m_sentBlock) m_restartedFlightEnd = m_sentBlock;
        ClearDeadline();
        m_sentBlock = m_ackedBlock;  // whatever followed a gap goes out again
        SendWindow(Arm::Progress);
    } else if (static_cast<uint16_t>(block - m_currentBlock - 1) < 0x7FFF) {
        // An ACK for a block not sent yet: signal it and resend, but keep waiting for the
        // outstanding blocks' own ACKs. In a window each one costs a single block.
        m_events.Beep();
        if (m_windowed)
            ResendFirstUnacknowledged();
        else
            Resend(Arm::Keep);
    }
}

void TftpSession::MeasureRoundTrip() {
    if (m_resentSinceFresh || !m_optionsAcknowledged) return;
    const TftpClock::duration sample = m_now - m_freshSentAt;
    m_smoothedRoundTrip = m_smoothedRoundTrip ? (*m_smoothedRoundTrip * 7 + sample) / 8 : sample;
}

void TftpSession::ArmDeadline(Arm arm) {
    if (arm != Arm::Progress) m_resentSinceFresh = true;
    if (arm == Arm::Keep && m_timeoutAt) {
        // The copy just sent stands for the early resend; the time-out stays where it was.
        m_earlyResendAt.reset();
        m_deadline = m_timeoutAt;
        return;
    }
    const auto interval = std::chrono::milliseconds(m_retransmitIntervalMs);
    m_timeoutAt = m_now + interval;
    m_earlyResendAt.reset();
    if (arm == Arm::Progress) {
        m_freshSentAt = m_now;
        m_resentSinceFresh = false;
        if (m_smoothedRoundTrip) {
            const auto early =
                std::max<TftpClock::duration>(std::chrono::milliseconds(kMinEarlyRetransmitMs),
                                              *m_smoothedRoundTrip * kEarlyRetransmitRoundTrips);
            if (early * 2 <= interval) m_earlyResendAt = m_now + early;
        }
    }
    m_deadline = m_earlyResendAt ? m_earlyResendAt : m_timeoutAt;
}

void TftpSession::ClearDeadline() {
    m_deadline.reset();
    m_timeoutAt.reset();
    m_earlyResendAt.reset();
}

void TftpSession::ResendFirstUnacknowledged() {
    const int64_t block = m_ackedBlock + 1;
    const int slot = static_cast<int>((block - 1) % m_windowSize);
    if (block > m_sentBlock || m_slotBlock[slot] != block) return;
    uint8_t header[kHeaderSize];
    WriteHeader(header, kOpData, static_cast<uint16_t>(block));
    const TftpDataBlock one{header, m_windowPayload.get() + size_t(slot) * m_blockSize,
                            BlockLength(block)};
    m_sink.SendBlocks(&one, 1, m_peerAddress, m_peerPort);
}

void TftpSession::BeginTransfer() {
    m_currentBlock = 0;
    m_progressPos = 0;
    m_ackedBlock = m_sentBlock = m_builtBlock = 0;
    m_resentUpTo = -1;
    m_restartedFlightEnd = 0;
    std::fill(std::begin(m_slotBlock), std::end(m_slotBlock), 0);
    const int64_t blocks = m_imageSize / m_blockSize;
    m_lastBlock =
        m_optionsAcknowledged ? blocks + 1 : (m_imageSize + m_blockSize - 1) / m_blockSize;
    m_progressRange = blocks > INT_MAX ? INT_MAX : static_cast<int>(blocks);
    m_events.SetProgressRange(m_progressRange);
}

int TftpSession::BlockLength(int64_t block) const {
    return static_cast<int>(
        std::clamp<int64_t>(m_imageSize - (block - 1) * m_blockSize, 0, m_blockSize));
}

void TftpSession::SendWindow(Arm arm) {
    if (m_ackedBlock == m_lastBlock) {
        Complete();
        return;
    }
    const int64_t first = m_sentBlock + 1;
    const int64_t last = std::min(m_ackedBlock + m_windowSize, m_lastBlock);
    if (first > last) return;
    if (!LoadBlocks(first, last)) {
        // The file was cut or replaced: a short or empty block now would tell the client
        // the image is complete.
        if (last > m_builtBlock) {
            m_progressPos = static_cast<int>(std::min<int64_t>(m_builtBlock + 1, INT_MAX));
            m_events.SetProgressPos(m_progressPos);
        }
        Abort(TftpSessionEnd::ReadError);
        return;
    }
    const bool repeats = first <= m_builtBlock;
    if (repeats) m_resentUpTo = std::max(m_resentUpTo, std::min(last, m_builtBlock));
    // Progress moves once per window: a signal per block would cost more than the block.
    if (last > m_builtBlock) {
        m_progressPos = static_cast<int>(std::min<int64_t>(last, INT_MAX));
        m_events.SetProgressPos(m_progressPos);
    }
    int count = 0;
    for (int64_t block = first; block <= last; ++block, ++count) {
        const int slot = static_cast<int>((block - 1) % m_windowSize);
        uint8_t* header = m_windowHeaders[count];
        WriteHeader(header, kOpData, static_cast<uint16_t>(block));
        const int length = BlockLength(block);
        m_windowBlocks[count] = {header, m_windowPayload.get() + size_t(slot) * m_blockSize,
                                 length};
        if (block > m_builtBlock) {
            m_builtBlock = block;
            if (length > 0) m_events.OnTransferBlock();
        }
    }
    m_sentBlock = last;
    m_currentBlock = static_cast<uint16_t>(last);
    m_lastPacketType = kOpData;
    ArmDeadline(arm);
    // The ACK of blocks sent again may answer a copy: it measures no round trip.
    if (repeats) m_resentSinceFresh = true;
    m_sink.SendBlocks(m_windowBlocks, count, m_peerAddress, m_peerPort);
}

bool TftpSession::LoadBlocks(int64_t first, int64_t last) {
    for (int64_t block = first; block <= last;) {
        int slot = static_cast<int>((block - 1) % m_windowSize);
        if (m_slotBlock[slot] == block) {
            ++block;
            continue;
        }
        // A run of missing blocks that lie side by side in the buffer is one read.
        int64_t end = block;
        while (end < last && slot + (end - block) + 1 < m_windowSize &&
               m_slotBlock[slot + (end - block) + 1] != end + 1)
            ++end;
        const int64_t offset = (block - 1) * m_blockSize;
        const int wanted = static_cast<int>(
            std::clamp<int64_t>(m_imageSize - offset, 0, (end - block + 1) * m_blockSize));
        if (wanted > 0 &&
            m_image->ReadAt(offset, m_windowPayload.get() + size_t(slot) * m_blockSize, wanted) !=
                wanted)
            return false;
        for (; block <= end; ++block) m_slotBlock[slot++] = block;
    }
    return true;
}

void TftpSession::Complete() {
    ClearDeadline();
    if (m_optionsAcknowledged) {
        m_events.AppendLog(QStringLiteral("Read session is completed successfully.\r\n"));
        m_events.OnTransferFinished();
        EndSession(TftpSessionEnd::Completed);
        return;
    }
    // Without options the transfer ends with an empty block after the last one with data, even
    // a short one: modules made for this server may wait for it.
    ++m_progressPos;
    m_events.SetProgressPos(m_progressPos);
    ++m_currentBlock;
    WriteHeader(m_outgoing, kOpData, m_currentBlock);
    m_outgoingLength = kHeaderSize;
    m_lastPacketType = kOpData;
    m_events.AppendLog(QStringLiteral("Read session is completed successfully.\r\n"));
    m_events.OnTransferFinished();
    m_completed = true;  // the port stays for a repeat of the last ACK, until the next request
    EndSession(TftpSessionEnd::Completed);
    SendOutgoing();  // its ACK is not awaited
}

void TftpSession::Resend(Arm arm) {
    if (m_lastPacketType == kOpData) {
        m_sentBlock = m_ackedBlock;
        SendWindow(arm);
        return;
    }
    ArmDeadline(arm);
    SendOutgoing();
}

void TftpSession::Abort(TftpSessionEnd reason) {
    ClearDeadline();
    m_image->Close();
    WriteError(m_outgoing, kDropSessionPacketLength, kErrorNotDefined, kDropSessionMessage);
    m_outgoingLength = kDropSessionPacketLength;
    m_lastPacketType = kOpError;
    SendOutgoing();
    m_events.AppendLog(QStringLiteral("Read session aborted!\r\n"));
    EndSession(reason);
}

void TftpSession::Stop() {
    ClearDeadline();
    m_image->Close();
    if (m_active) m_endReason = TftpSessionEnd::Stopped;
    m_active = false;
    m_completed = false;
}

void TftpSession::EndSession(TftpSessionEnd reason) {
    ClearDeadline();
    m_image->Close();
    m_active = false;
    m_endReason = reason;
    if (!m_completed) m_sink.ReleaseTransferPort();
    m_events.OnSessionEnded(reason);
}

void TftpSession::SendOutgoing() {
    m_sink.SendPacket(m_outgoing, m_outgoingLength, m_peerAddress, m_peerPort);
}
