/*
 * Listens for upgrade requests on the upgrade port, parses each datagram, logs who sent it and
 * what it names, and may start a TFTP fetch of the named image from the host address inside the
 * request. Start must succeed before any OnReceive can happen. The fetch behaviour comes from the
 * per-module callback when one is set, otherwise from the behaviour given at construction.
 */
#include "tools/modsim/UpgradeListener.h"

#include "platform/NetAddress.h"
#include "platform/PrintableText.h"
#include "platform/UdpSocket.h"
#include "upgrade/request/UpgradeRequest.h"

namespace modsim {

UpgradeListener::UpgradeListener(const QString& bindAddress, QTextStream& log,
                                 const FetchBehaviour& fetch)
    : m_bindAddress(bindAddress), m_log(log), m_fetch(fetch) {}

bool UpgradeListener::Start() {
    if (!Create(m_bindAddress, kUpgradePort)) {
        m_log << "cannot listen for upgrade requests: " << LastError() << Qt::endl;
        return false;
    }
    m_log << "listening for upgrade requests on " << m_bindAddress << ":" << kUpgradePort
          << Qt::endl;
    return true;
}

void UpgradeListener::OnReceive(int) {
    char buffer[2000];
    QString sender;
    uint16_t senderPort = 0;
    // A negative count means the receive failed, and the datagram is dropped; the log offers an
    // oversized datagram as one possible cause.
    const int n = ReceiveFrom(buffer, sizeof buffer, &sender, &senderPort);
    if (n < 0) {
        m_log << "upgrade port: receive failed (datagram longer than 2000 bytes?)" << Qt::endl;
        return;
    }
    QString whyNot;
    // Only the n bytes received are parsed; when nothing is returned, whyNot holds the reason.
    const auto request = upgrade_request::ParseUpgradeRequest(QByteArray(buffer, n), &whyNot);
    if (!request) {
        m_log << "upgrade port: " << n << " bytes from " << sender << ":" << senderPort
              << " are not an upgrade request: " << whyNot << Qt::endl;
        return;
    }
    // Names come from the network: show anything unprintable as an escape.
    auto printable = [](const QByteArray& bytes) {
        return platform::PrintableText(QString::fromLatin1(bytes), platform::TextFor::AsciiEscaped);
    };
    m_log << "upgrade request from " << sender << ":" << senderPort << ": name \""
          << printable(request->deviceName) << "\" mac " << platform::FormatMac(request->mac)
          << " host " << platform::FormatIPv4(request->hostAddress) << " file \""
          << printable(request->imageFile) << "\"" << Qt::endl;
    // The callback may replace this default, so it is set before the call; with several modules
    // the second one's requests log as "upgrade 2".
    QString prefix = QStringLiteral("upgrade");
    const FetchBehaviour behaviour = m_moduleFetch ? m_moduleFetch(request->mac, &prefix) : m_fetch;
    // With fetch turned off, the request is only logged.
    if (behaviour.fetch)
        StartFetch(prefix, request->hostAddress, request->imageFile, behaviour, m_log);
}

}  // namespace modsim
