/*
 * Answers discovery search requests. The constructor builds one reply per configured module, and
 * Start binds the device port with broadcast enabled. OnReceive checks each datagram's signature,
 * length and type. Answer then sends the replies in module order, spaced by gapMicroseconds,
 * either to the sender or by broadcast to the local port. With delayMs set, the answer goes
 * through a Qt single-shot timer, which needs a running event loop.
 */
#include "tools/modsim/SearchResponder.h"

#include <QTimer>
#include <algorithm>
#include <span>
#include <thread>

#include "discovery/ModulePacket.h"
#include "platform/WireReader.h"

namespace modsim {

SearchResponder::SearchResponder(const SimulatorOptions& options, QTextStream& log)
    : m_options(options), m_log(log) {
    // Replies are built once, here. m_options is a reference, so the options object must outlive
    // the responder.
    for (const ModuleConfig& module : m_options.modules)
        m_replies.push_back(BuildSearchReply(module));
}

bool SearchResponder::Start() {
    if (!Create(m_options.bindAddress, discovery::DISCOVERY_DEVICE_PORT, {.broadcast = true})) {
        m_log << "cannot listen for search requests: " << LastError() << Qt::endl;
        return false;
    }
    m_log << "answering search requests on " << m_options.bindAddress << ":"
          << discovery::DISCOVERY_DEVICE_PORT << " as " << m_replies.size() << " module(s)"
          << Qt::endl;
    return true;
}

void SearchResponder::OnReceive(int) {
    uint8_t buffer[discovery::SLOT_SIZE];
    QString sender;
    uint16_t senderPort = 0;
    const int n = ReceiveFrom(buffer, sizeof buffer, &sender, &senderPort);
    // A failed receive gives an empty reader; every read below then fails, and the check rejects
    // the datagram.
    platform::WireReader request(buffer, n < 0 ? 0 : static_cast<size_t>(n));
    request.Seek(discovery::offset::kSignature);
    const std::span<const uint8_t> signature = request.Bytes(discovery::kSignature.size());
    request.Seek(discovery::offset::kType);
    const uint8_t type = request.U8();
    // The checks come after the reads because the reader fails softly: a short datagram shows up
    // as not ok or as n below the request length. Only the masked type bits must be a search
    // request.
    if (n < discovery::kSearchRequestLength || !request.ok() ||
        !std::equal(discovery::kSignature.begin(), discovery::kSignature.end(), signature.begin(),
                    signature.end()) ||
        (type & discovery::kTypeMask) != discovery::SEARCH_REQUEST) {
        m_log << "ignored a datagram of " << n << " bytes from " << sender << ":" << senderPort
              << Qt::endl;
        return;
    }
    if (m_options.delayMs > 0) {
        QTimer::singleShot(m_options.delayMs,
                           [this, sender, senderPort] { Answer(sender, senderPort); });
    } else {
        Answer(sender, senderPort);
    }
}

void SearchResponder::Answer(const QString& sender, uint16_t senderPort) {
    const QString to = m_options.broadcastReplies ? QStringLiteral("255.255.255.255") : sender;
    const uint16_t toPort =
        m_options.broadcastReplies ? discovery::DISCOVERY_LOCAL_PORT : senderPort;
    int sent = 0;
    for (const QByteArray& reply : m_replies) {
        // A reply counts as sent only when every byte of it went out.
        if (SendTo(reply.constData(), static_cast<int>(reply.size()), to, toPort) == reply.size())
            ++sent;
        // The sleep blocks the calling thread after every reply, the last one included.
        if (m_options.gapMicroseconds > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(m_options.gapMicroseconds));
    }
    m_log << "search request from " << sender << ":" << senderPort << ": sent " << sent << " repl"
          << (sent == 1 ? "y" : "ies") << " to " << to << ":" << toPort << Qt::endl;
}

}  // namespace modsim
