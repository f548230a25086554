/*
 * Holds the TFTP logic that needs no socket. BuildReadRequest writes a read request with the
 * chosen options, and AcceptOptionAck checks the server's OACK against what was asked.
 * TftpReceiveWindow tracks the expected block and how many blocks arrived in the current window,
 * and decides for each DATA whether to keep it and what to ACK. ArrivalFaults sits in front of the
 * window and drops chosen arrivals or holds one back until the next arrival or a timeout.
 */
#include "tools/modsim/TftpReceiveWindow.h"

#include <QList>
#include <QRandomGenerator>
#include <charconv>
#include <string_view>

#include "platform/WireWriter.h"

namespace modsim {

namespace {

constexpr char kBlockSizeOption[] = "blksize";
constexpr char kWindowSizeOption[] = "windowsize";

constexpr uint16_t kOpReadRequest = 1;
// Room for the opcode, the mode, the options asked for and their terminators.
constexpr qsizetype kReadRequestOverhead = 64;

void AddOption(platform::WireWriter* packet, const char* name, int value) {
    packet->CString(name);
    packet->CString(QByteArray::number(value).toStdString());
}

std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

// Plain decimal digits, as RFC 2347 writes option values.
std::optional<int> Decimal(const QByteArray& text) {
    // More than nine digits is refused, so the value stays at most 999,999,999 and fits in an int;
    // an empty text is refused too.
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    int value = 0;
    // Every character is already known to be a digit, so from_chars parses the whole text.
    std::from_chars(text.constData(), text.constData() + text.size(), value);
    return value;
}

}  // namespace

QByteArray BuildReadRequest(const QByteArray& fileName, const TftpRequestOptions& asked) {
    QByteArray request(fileName.size() + kReadRequestOverhead, '\0');
    platform::WireWriter writer(reinterpret_cast<uint8_t*>(request.data()),
                                static_cast<size_t>(request.size()));
    writer.U16(kOpReadRequest);
    writer.CString(View(fileName));
    writer.CString("octet");
    if (asked.blockSize > 0) AddOption(&writer, kBlockSizeOption, asked.blockSize);
    if (asked.windowSize > 0) AddOption(&writer, kWindowSizeOption, asked.windowSize);
    // Cuts the buffer down to the bytes actually written.
    request.truncate(static_cast<qsizetype>(writer.position()));
    return request;
}

std::optional<TftpTransferParams> AcceptOptionAck(const QByteArray& oack,
                                                  const TftpRequestOptions& asked, QString* error) {
    TftpTransferParams params;
    // Options the module never heard of are ignored, as a loader would.
    const QList<QByteArray> fields = oack.mid(2).split('\0');
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        // Option names are compared without regard to case.
        const QByteArray name = fields[i].toLower();
        const std::optional<int> value = Decimal(fields[i + 1]);
        if (name == kBlockSizeOption) {
            // blksize must have been asked for, be a plain decimal, and lie between kMinBlockSize
            // and the size asked. Asked 1468: an answer of 1024 is taken, 2048 is refused.
            if (asked.blockSize <= 0 || !value || *value < kMinBlockSize ||
                *value > asked.blockSize) {
                *error = QStringLiteral("the server answered blksize \"%1\" to a request of %2")
                             .arg(QString::fromLatin1(fields[i + 1]))
                             .arg(asked.blockSize);
                return std::nullopt;
            }
            params.blockSize = *value;
        } else if (name == kWindowSizeOption) {
            if (asked.windowSize <= 0 || !value || *value < 1 || *value > asked.windowSize) {
                *error = QStringLiteral("the server answered windowsize \"%1\" to a request of %2")
                             .arg(QString::fromLatin1(fields[i + 1]))
                             .arg(asked.windowSize);
                return std::nullopt;
            }
            params.windowSize = *value;
        }
    }
    // An option missing from the OACK keeps its default value in params.
    return params;
}

TftpReceiveWindow::TftpReceiveWindow(TftpTransferParams params) : m_params(params) {}

uint16_t TftpReceiveWindow::Ack(uint16_t block) {
    // Every ACK starts a new window.
    m_lastAck = block;
    m_inWindow = 0;
    return block;
}

uint16_t TftpReceiveWindow::AcknowledgeOptions() { return Ack(0); }

TftpReceiveWindow::Verdict TftpReceiveWindow::OnData(uint16_t block, int dataLength) {
    Verdict verdict;
    // Once the last block has been kept, nothing more is kept or acknowledged.
    if (m_complete) return verdict;
    if (block == m_expected) {
        verdict.keep = true;
        ++m_blocksKept;
        ++m_expected;
        ++m_inWindow;
        m_answeredStray = false;
        // A block shorter than blockSize is the last one. With 512-byte blocks, a file of exactly
        // 1024 bytes ends with an empty block 3.
        if (dataLength < m_params.blockSize) {
            m_complete = verdict.complete = true;
            verdict.ack = Ack(block);
        } else if (m_inWindow >= m_params.windowSize) {
            verdict.ack = Ack(block);
        }
        return verdict;
    }
    if (m_params.windowSize == 1) {
        // In lock-step, only a repeat of the block last acknowledged is answered, because the
        // server sends it again when our ACK went missing.
        if (m_lastAck && block == *m_lastAck) verdict.ack = Ack(block);
        return verdict;
    }
    // In a window, the first stray block after any kept block is answered with an ACK for the last
    // block kept, so the server resumes from there. Expected 5, block 6 arrives: ACK 4. Later
    // strays get no answer until another block is kept.
    if (!m_answeredStray && m_lastAck) {
        m_answeredStray = true;
        verdict.ack = Ack(static_cast<uint16_t>(m_expected - 1));
    }
    return verdict;
}

ArrivalFaults::ArrivalFaults(std::set<int> loseBlocks, std::set<int> reorderBlocks, int lossPercent)
    : m_loseBlocks(std::move(loseBlocks)),
      m_reorderBlocks(std::move(reorderBlocks)),
      m_lossPercent(lossPercent) {}

std::vector<ArrivalFaults::Arrival> ArrivalFaults::OnArrival(uint16_t block, QByteArray data,
                                                             uint16_t expected) {
    std::vector<Arrival> now;
    // Only one block is held at a time, and each listed block is held back only on its first
    // arrival.
    if (!m_held && m_reorderBlocks.count(block) && !m_reordered.count(block)) {
        m_reordered.insert(block);
        m_held = Arrival{block, std::move(data)};
        return now;
    }
    // Only the block the window expects can be lost; duplicates and out-of-order blocks always
    // pass. A listed block is lost once, while random loss can strike the same block again.
    const bool lose =
        block == expected &&
        ((m_loseBlocks.count(block) && !m_lost.count(block)) ||
         (m_lossPercent > 0 &&
          static_cast<int>(QRandomGenerator::global()->bounded(100)) < m_lossPercent));
    if (lose)
        m_lost.insert(block);
    else
        now.push_back(Arrival{block, std::move(data)});
    // The held block is handed on after the current arrival, which is what puts it out of order.
    if (m_held) {
        now.push_back(std::move(*m_held));
        m_held.reset();
    }
    return now;
}

std::optional<ArrivalFaults::Arrival> ArrivalFaults::OnTimeout() {
    std::optional<Arrival> held = std::move(m_held);
    m_held.reset();
    return held;
}

}  // namespace modsim
