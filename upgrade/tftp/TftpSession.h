#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "upgrade/tftp/TftpImageFile.h"
#include "upgrade/tftp/TftpPacketSink.h"
#include "upgrade/tftp/TftpProtocol.h"
#include "upgrade/tftp/TftpSessionEvents.h"

// Which socket a datagram came through.
enum class TftpArrival {
    RequestPort,   // the port-69 listener: a read request there resets the time-out count
    TransferPort,  // the server's own socket
};

// One read session of TFTP (RFC 1350 and its options, windowsize RFC 7440 included) as a value:
// its peer, blocks sent and acknowledged, last packet, retransmission deadline, time-out count
// and end reason. It is a step function: a datagram
// with its sender and the time goes in (Dispatch), or the time once the deadline has passed
// (OnDeadline); packets leave through the sink, what the window shows through the events, and
// each step returns the next deadline. It owns no socket and no timer, and reads no clock.
// Nothing is allocated per datagram: a window's blocks are read into a buffer made with the
// session and sent from there.
//
// Only the client's transfer touches a session (RFC 1350 transfer IDs): the request port takes
// read requests only, and the transfer port takes ACK and ERROR from the client's address and
// port only. Any other datagram there changes nothing; one from the client's address but another
// port gets ERROR 5 "Unknown transfer ID" (rate-limited, never to an ERROR), one from any other
// address nothing at all.
//
// A request without options runs in lock-step as it always has: each ACK brings the next block,
// and once the last block that carries data is acknowledged an empty block ends the transfer
// without its ACK being awaited. Once an OACK was sent the transfer ends as RFC 1350 and 2348
// say: the first block shorter than the block size is the last (empty when the size is a
// multiple of it), and its ACK completes the transfer. With windowsize N the blocks up to N past
// the last acknowledged one are sent at once. An ACK
// inside the window acknowledges every block up to it, and when blocks sent after it remain,
// the window starts again from the first of them, once per flight: further ACKs inside the
// flight that was cut short only acknowledge. A repeated ACK of the last acknowledged block
// (the client's sign that a window's first block is missing) sends the window again once, unless
// it may come from blocks sent twice; older ACKs are ignored, and one beyond the blocks sent brings
// only the first unacknowledged block again. A time-out resends from the first
// unacknowledged block and counts once, however large the window.
//
// Only an ACK that moves the transfer forward moves the deadline and clears the count of
// time-outs: five time-outs in a row end the session, whatever else arrives meanwhile. After an
// OACK, once a round trip has been measured, a block whose ACK is late goes out once more
// after a few round trips, before the time-out; that early resend is not a time-out.
class TftpSession {
public:
    TftpSession(std::unique_ptr<TftpImageFile> image, TftpSessionEvents& events,
                TftpPacketSink& sink);
    TftpSession(const TftpSession&) = delete;
    TftpSession& operator=(const TftpSession&) = delete;

    // Ends any session and serves files from folder from now on: the image file takes the folder
    // once, here.
    void SetRootFolder(const QString& folder);

    // A read request starts a session only while none is under way; its repeats get no answer.
    std::optional<TftpTime> Dispatch(const uint8_t* data, int length, uint32_t peerAddress,
                                     uint16_t peerPort, TftpArrival arrival, TftpTime now);
    // Whether a read request on the transfer port starts a session while none is under way (it
    // does by default); the host takes them on port 69 only, where it sees them.
    void SetTransferPortRequests(bool accepted) { m_transferPortRequests = accepted; }
    // Once now has reached the deadline: the time-out is counted, and the last packet (or the
    // window from its first unacknowledged block) goes out again, or on the fifth time-out in a
    // row ERROR "Drop session" ends the session. An early resend is made and not counted.
    // Earlier, nothing.
    std::optional<TftpTime> OnDeadline(TftpTime now);
    // The client's port is closed (ICMP port unreachable): the session ends as if the client
    // had sent ERROR.
    void OnPeerUnreachable();
    // The server stops: the session ends and the image is closed, without a word to the client
    // or the events.
    void Stop();

    std::optional<TftpTime> Deadline() const { return m_deadline; }
    // When the next time-out falls; an early resend may come before it (Deadline()).
    std::optional<TftpTime> TimeoutAt() const { return m_timeoutAt; }
    bool IsActive() const { return m_active; }
    // Time-outs counted since the last read request on port 69, early resends left out.
    int Timeouts() const { return m_timeouts; }
    // Time-outs since the transfer last moved forward; the fifth ends the session.
    int TimeoutsInARow() const { return m_timeoutsInARow; }
    // How the last session ended; none while the first is under way or before it.
    std::optional<TftpSessionEnd> EndReason() const { return m_endReason; }
    int BlockSize() const { return m_blockSize; }
    // The window acknowledged to the client; 0 in lock-step.
    int WindowSize() const { return m_windowed ? m_windowSize : 0; }
    // Whether the session answered its request with an OACK: its transfer then ends with the
    // first block shorter than the block size.
    bool OptionsAcknowledged() const { return m_optionsAcknowledged; }

    // Receiving straight into the session spares a copy.
    uint8_t* ReceiveBuffer() { return m_received; }
    static constexpr int ReceiveCapacity() { return tftp::kPacketBufferSize; }

private:
    // What sending does to the deadline.
    enum class Arm {
        Progress,  // the transfer moved forward: a new interval, and an early resend if due
        Retry,     // a time-out: a new interval
        Keep,      // nothing moved forward: the time-out stays, and the copy sent stands for an
                   // early resend still to come
    };

    void StartSession(const uint8_t* data, int length, uint32_t peerAddress, uint16_t peerPort);
    void StartReadSession(const uint8_t* data, int length);
    void HandleAck(uint16_t block);
    // A datagram on the transfer port from anyone but the client.
    void AnswerStray(const uint8_t* data, int length, uint32_t address, uint16_t port);
    void BeginTransfer();
    // Sends the blocks after the last one sent, up to a window past the last acknowledged one;
    // once the last block is acknowledged (without options: every block with data), completes
    // the transfer.
    void SendWindow(Arm arm);
    // Reads the blocks first..last into their places in the window buffer unless they are there.
    bool LoadBlocks(int64_t first, int64_t last);
    int BlockLength(int64_t block) const;
    void Complete();
    // Sends the outstanding packet or the window from its first unacknowledged block again.
    void Resend(Arm arm);
    // Sends the first unacknowledged block of the window again, and nothing else.
    void ResendFirstUnacknowledged();
    void Abort(TftpSessionEnd reason);
    void EndSession(TftpSessionEnd reason);
    void ArmDeadline(Arm arm);
    void ClearDeadline();
    // A round trip measured by the ACK that just moved the transfer forward, unless it may
    // answer a copy (Karn's rule).
    void MeasureRoundTrip();
    void SendOutgoing();

    std::unique_ptr<TftpImageFile> m_image;
    TftpSessionEvents& m_events;
    TftpPacketSink& m_sink;

    QString m_rootFolderText;  // for the log, without a trailing "/"

    TftpTime m_now{};
    std::optional<TftpTime> m_deadline;  // the earlier of the two below
    std::optional<TftpTime> m_timeoutAt;
    std::optional<TftpTime> m_earlyResendAt;
    int m_timeouts = 0;
    int m_timeoutsInARow = 0;
    // Round trips, for the early resend: from the last send of new blocks to the ACK that moved
    // the transfer past it.
    std::optional<TftpClock::duration> m_smoothedRoundTrip;
    TftpTime m_freshSentAt{};
    bool m_resentSinceFresh = false;
    // Answers to strays: a bucket of kStrayReplyBurst that refills one per interval.
    int m_strayReplies = tftp::kStrayReplyBurst;
    TftpTime m_strayRefilledAt{};
    std::optional<TftpSessionEnd> m_endReason;

    bool m_active = false;
    bool m_transferPortRequests = true;
    // A session without options ended by sending its empty last DATA block; a repeat of the ACK
    // before it means that block was lost, and it goes out again.
    bool m_completed = false;
    uint16_t m_lastPacketType = 0;
    uint16_t m_currentBlock = 0;  // the wire number of the last block sent
    uint32_t m_peerAddress = 0;
    uint16_t m_peerPort = 0;
    int m_blockSize = tftp::kDefaultBlockSize;
    int m_retransmitIntervalMs = tftp::kRetransmitIntervalMs;
    int64_t m_imageSize = 0;  // when the request was accepted
    bool m_optionsAcknowledged = false;
    bool m_windowed = false;
    int m_windowSize = 1;
    // Blocks are counted from 1 without the wire's roll-over.
    int64_t m_lastBlock = 0;    // whose ACK completes the transfer (no options: the last with data)
    int64_t m_ackedBlock = 0;   // every block up to it is acknowledged
    int64_t m_sentBlock = 0;    // blocks after it are sent next
    int64_t m_builtBlock = 0;   // the highest block ever sent
    int64_t m_resentUpTo = -1;  // the highest block sent more than once
    // The last block of the flight an ACK inside it restarted; ACKs below it restart nothing.
    int64_t m_restartedFlightEnd = 0;
    int m_progressPos = 0;
    int m_progressRange = 0;

    uint8_t m_received[tftp::kPacketBufferSize] = {};
    uint8_t m_outgoing[tftp::kPacketBufferSize] = {};
    int m_outgoingLength = 0;

    // Block b's payload lies in slot (b - 1) % m_windowSize; a window's blocks never share one.
    std::unique_ptr<uint8_t[]> m_windowPayload;
    int64_t m_slotBlock[tftp::kMaxWindowSize] = {};
    uint8_t m_windowHeaders[tftp::kMaxWindowSize][tftp::kHeaderSize] = {};
    TftpDataBlock m_windowBlocks[tftp::kMaxWindowSize] = {};
};
