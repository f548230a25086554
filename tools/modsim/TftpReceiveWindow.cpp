#include "tools/modsim/TftpReceiveWindow.h"

#include <QList>
#include <QRandomGenerator>
#include <charconv>

namespace modsim {

namespace {

constexpr char kBlockSizeOption[] = "blksize";
constexpr char kWindowSizeOption[] = "windowsize";

void AppendOption(QByteArray* packet, const char* name, int value) {
    packet->append(name).append('\0').append(QByteArray::number(value)).append('\0');
}

// Plain decimal digits, as RFC 2347 writes option values.
std::optional<int> Decimal(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    int value = 0;
    std::from_chars(text.constData(), text.constData() + text.size(), value);
    return value;
}

}  // namespace

QByteArray BuildReadRequest(const QByteArray& fileName, const TftpRequestOptions& asked) {
    QByteArray request;
    request.append('\0').append('\1');
    request.append(fileName).append('\0').append("octet").append('\0');
    if (asked.blockSize > 0) AppendOption(&request, kBlockSizeOption, asked.blockSize);
    if (asked.windowSize > 0) AppendOption(&request, kWindowSizeOption, asked.windowSize);
    return request;
}

std::optional<TftpTransferParams> AcceptOptionAck(const QByteArray& oack,
                                                  const TftpRequestOptions& asked, QString* error) {
    TftpTransferParams params;
    // Options the module never heard of are ignored, as a loader would.
    const QList<QByteArray> fields = oack.mid(2).split('\0');
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QByteArray name = fields[i].toLower();
        const std::optional<int> value = Decimal(fields[i + 1]);
        if (name == kBlockSizeOption) {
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
    return params;
}

TftpReceiveWindow::TftpReceiveWindow(TftpTransferParams params) : params_(params) {}

uint16_t TftpReceiveWindow::Ack(uint16_t block) {
    lastAck_ = block;
    inWindow_ = 0;
    return block;
}

uint16_t TftpReceiveWindow::AcknowledgeOptions() { return Ack(0); }

TftpReceiveWindow::Verdict TftpReceiveWindow::OnData(uint16_t block, int dataLength) {
    Verdict verdict;
    if (complete_) return verdict;
    if (block == expected_) {
        verdict.keep = true;
        ++blocksKept_;
        ++expected_;
        ++inWindow_;
        answeredStray_ = false;
        if (dataLength < params_.blockSize) {
            complete_ = verdict.complete = true;
            verdict.ack = Ack(block);
        } else if (inWindow_ >= params_.windowSize) {
            verdict.ack = Ack(block);
        }
        return verdict;
    }
    if (params_.windowSize == 1) {
        if (lastAck_ && block == *lastAck_) verdict.ack = Ack(block);
        return verdict;
    }
    if (!answeredStray_ && lastAck_) {
        answeredStray_ = true;
        verdict.ack = Ack(static_cast<uint16_t>(expected_ - 1));
    }
    return verdict;
}

ArrivalFaults::ArrivalFaults(std::set<int> loseBlocks, std::set<int> reorderBlocks, int lossPercent)
    : loseBlocks_(std::move(loseBlocks)),
      reorderBlocks_(std::move(reorderBlocks)),
      lossPercent_(lossPercent) {}

std::vector<ArrivalFaults::Arrival> ArrivalFaults::OnArrival(uint16_t block, QByteArray data,
                                                             uint16_t expected) {
    std::vector<Arrival> now;
    if (!held_ && reorderBlocks_.count(block) && !reordered_.count(block)) {
        reordered_.insert(block);
        held_ = Arrival{block, std::move(data)};
        return now;
    }
    const bool lose = block == expected &&
                      ((loseBlocks_.count(block) && !lost_.count(block)) ||
                       (lossPercent_ > 0 &&
                        static_cast<int>(QRandomGenerator::global()->bounded(100)) < lossPercent_));
    if (lose)
        lost_.insert(block);
    else
        now.push_back(Arrival{block, std::move(data)});
    if (held_) {
        now.push_back(std::move(*held_));
        held_.reset();
    }
    return now;
}

std::optional<ArrivalFaults::Arrival> ArrivalFaults::OnTimeout() {
    std::optional<Arrival> held = std::move(held_);
    held_.reset();
    return held;
}

}  // namespace modsim
