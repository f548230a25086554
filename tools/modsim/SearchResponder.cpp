#include "tools/modsim/SearchResponder.h"

#include <QTimer>
#include <algorithm>
#include <thread>

#include "discovery/ModulePacket.h"

namespace modsim {

SearchResponder::SearchResponder(const SimulatorOptions& options, QTextStream& log)
    : options_(options), log_(log) {
    for (const ModuleConfig& module : options_.modules)
        replies_.push_back(BuildSearchReply(module));
}

bool SearchResponder::Start() {
    if (!Create(options_.bindAddress, discovery::DISCOVERY_DEVICE_PORT, {.broadcast = true})) {
        log_ << "cannot listen for search requests: " << LastError() << Qt::endl;
        return false;
    }
    log_ << "answering search requests on " << options_.bindAddress << ":"
         << discovery::DISCOVERY_DEVICE_PORT << " as " << replies_.size() << " module(s)"
         << Qt::endl;
    return true;
}

void SearchResponder::OnReceive(int) {
    uint8_t buffer[discovery::SLOT_SIZE];
    QString sender;
    uint16_t senderPort = 0;
    const int n = ReceiveFrom(buffer, sizeof buffer, &sender, &senderPort);
    if (n < discovery::kSearchRequestLength ||
        !std::equal(discovery::kSignature.begin(), discovery::kSignature.end(), buffer) ||
        (buffer[discovery::offset::kType] & discovery::kTypeMask) != discovery::SEARCH_REQUEST) {
        log_ << "ignored a datagram of " << n << " bytes from " << sender << ":" << senderPort
             << Qt::endl;
        return;
    }
    if (options_.delayMs > 0) {
        QTimer::singleShot(options_.delayMs,
                           [this, sender, senderPort] { Answer(sender, senderPort); });
    } else {
        Answer(sender, senderPort);
    }
}

void SearchResponder::Answer(const QString& sender, uint16_t senderPort) {
    const QString to = options_.broadcastReplies ? QStringLiteral("255.255.255.255") : sender;
    const uint16_t toPort =
        options_.broadcastReplies ? discovery::DISCOVERY_LOCAL_PORT : senderPort;
    int sent = 0;
    for (const QByteArray& reply : replies_) {
        if (SendTo(reply.constData(), static_cast<int>(reply.size()), to, toPort) == reply.size())
            ++sent;
        if (options_.gapMicroseconds > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(options_.gapMicroseconds));
    }
    log_ << "search request from " << sender << ":" << senderPort << ": sent " << sent << " repl"
         << (sent == 1 ? "y" : "ies") << " to " << to << ":" << toPort << Qt::endl;
}

}  // namespace modsim
