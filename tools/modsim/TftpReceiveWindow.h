#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

// The receiving side of a TFTP read as a module's loader runs it, without a socket: the read
// request it sends, the options the server acknowledged, which DATA blocks it keeps and which
// ACK it answers with (lock-step, or windowed as RFC 7440 has it), and the faults it may be
// told to simulate on the way in.
namespace modsim {

inline constexpr int kDefaultBlockSize = 512;
inline constexpr int kMinBlockSize = 8;
inline constexpr int kMaxBlockSize = 65464;
inline constexpr int kMaxWindowSize = 64;

// What the module asks for; 0: the option is not sent.
struct TftpRequestOptions {
    int blockSize = 0;
    int windowSize = 0;
};

// What the transfer runs with once the server has answered.
struct TftpTransferParams {
    int blockSize = kDefaultBlockSize;
    int windowSize = 1;
};

// RRQ for `fileName` in octet mode, with the options asked for.
QByteArray BuildReadRequest(const QByteArray& fileName, const TftpRequestOptions& asked);

// Reads an OACK (the whole datagram, opcode included). A server may only lower what was asked
// and acknowledge nothing that was not asked; an option it leaves out keeps its default
// (a windowsize left out means lock-step). On a violation returns nothing and says why.
std::optional<TftpTransferParams> AcceptOptionAck(const QByteArray& oack,
                                                  const TftpRequestOptions& asked, QString* error);

// Fed the number and length of each DATA block that arrives, says whether its bytes belong to
// the file and which ACK to send. In-order blocks are kept; an ACK goes out for the last block
// of each window, and at once for the short block that ends the file. With a window above 1,
// the first block out of order (a gap, or an old block sent again) is answered by one ACK of
// the last block received in order, so the server sends again from the one after it; further
// strays are ignored until the next in-order block. In lock-step a repeat of the block just
// acknowledged is answered again (its ACK was lost) and anything else out of order is ignored.
class TftpReceiveWindow {
public:
    struct Verdict {
        bool keep = false;  // in order: the bytes are the file's next ones
        std::optional<uint16_t> ack;
        bool complete = false;  // the last block has been kept and acknowledged
    };

    explicit TftpReceiveWindow(TftpTransferParams params = {});

    // The server's OACK was accepted: the module acknowledges block 0.
    uint16_t AcknowledgeOptions();
    Verdict OnData(uint16_t block, int dataLength);

    const TftpTransferParams& params() const { return m_params; }
    uint16_t expected() const { return m_expected; }
    int blocksKept() const { return m_blocksKept; }
    bool complete() const { return m_complete; }

private:
    uint16_t Ack(uint16_t block);

    TftpTransferParams m_params;
    uint16_t m_expected = 1;
    std::optional<uint16_t> m_lastAck;
    int m_inWindow = 0;  // in-order blocks since the last ACK
    bool m_answeredStray = false;
    int m_blocksKept = 0;
    bool m_complete = false;
};

// Faults a module can be told to simulate between the wire and the receiver, deterministic
// except for the random share: the first arrival of a lost block while it is the one expected
// is dropped; the first arrival of a reordered block is held back and handed on after the next
// arrival (or when nothing else arrives in time).
class ArrivalFaults {
public:
    struct Arrival {
        uint16_t block = 0;
        QByteArray data;
    };

    ArrivalFaults(std::set<int> loseBlocks, std::set<int> reorderBlocks, int lossPercent = 0);

    // The arrivals to process now, in order.
    std::vector<Arrival> OnArrival(uint16_t block, QByteArray data, uint16_t expected);
    // Nothing arrived in time: a held block, if any, is handed on now.
    std::optional<Arrival> OnTimeout();

private:
    std::set<int> m_loseBlocks;
    std::set<int> m_reorderBlocks;
    int m_lossPercent;
    std::set<int> m_lost;
    std::set<int> m_reordered;
    std::optional<Arrival> m_held;
};

}  // namespace modsim
