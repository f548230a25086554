/*
 * Runs the PC's boot servers: it owns the TFTP host, the DHCP host and the upgrade-request socket,
 * passes the TFTP host's signals on, and decides whether a completed session counts as the image's
 * delivery. The delayed stop uses a single-shot timer. If the timer fires while a session is
 * active, the class waits for the session to end and then restarts the timer, so the stop comes
 * one delay after the last session. Stop logs each server's end, while StopQuietly and the
 * destructor block this object's signals and log nothing.
 */
#include "upgrade/BootServers.h"

#include <QSignalBlocker>

#include "platform/PrintableText.h"
#include "upgrade/dhcp/DhcpHost.h"
#include "upgrade/dhcp/DhcpProtocol.h"
#include "upgrade/request/CUnicastSocket.h"
#include "upgrade/request/UpgradeRequestProtocol.h"
#include "upgrade/tftp/TftpHost.h"
#include "upgrade/tftp/TftpRequest.h"

namespace {

// Escapes unprintable characters for the log pane, since a fetched file name comes from a client's
// read request.
QString NameForLog(const QString& fileName) {
    const QByteArray bytes = fileName.toUtf8();
    return platform::PrintableText(QString::fromUtf8(bytes), platform::TextFor::LogPane);
}

}  // namespace

BootServers::BootServers(QObject* parent) : QObject(parent) {
    // Single-shot, so each start yields exactly one OnStopTimer call kStopDelayMs later.
    m_stopTimer.setSingleShot(true);
    m_stopTimer.setInterval(kStopDelayMs);
    connect(&m_stopTimer, &QTimer::timeout, this, &BootServers::OnStopTimer);
}

BootServers::~BootServers() { StopQuietly(); }

void BootServers::SetModuleAddresses(const QStringList& addresses) {
    m_moduleAddresses = addresses;
    if (m_tftp) m_tftp->SetRequestAddresses(addresses);
}

bool BootServers::StartTftp(const QString& hostAddress, const QString& folder, int sessions) {
    // The host is built and wired first, and it is kept only if Start succeeds; on failure the
    // local unique_ptr deletes it and m_tftp is left unchanged.
    auto host = std::make_unique<TftpHost>();
    host->SetSessionLimit(sessions);
    // A request from anyone else could hold a session for its five time-outs, again and again.
    host->SetRequestAddresses(m_moduleAddresses);
    connect(host.get(), &TftpHost::logAppended, this, &BootServers::logAppended);
    connect(host.get(), &TftpHost::progressRangeChanged, this, &BootServers::progressRangeChanged);
    connect(host.get(), &TftpHost::progressChanged, this, &BootServers::progressChanged);
    connect(host.get(), &TftpHost::transferStarted, this, &BootServers::transferStarted);
    connect(host.get(), &TftpHost::beeped, this, &BootServers::beeped);
    connect(host.get(), &TftpHost::sessionOpened, this, &BootServers::sessionOpened);
    connect(host.get(), &TftpHost::sessionProgress, this, &BootServers::sessionProgress);
    // Completed and ended sessions go to this class's own slots: the first judges the fetch, the
    // second drives a pending stop.
    connect(host.get(), &TftpHost::sessionCompleted, this, &BootServers::OnSessionCompleted);
    connect(host.get(), &TftpHost::sessionEnded, this, &BootServers::OnSessionEnded);
    connect(host.get(), &TftpHost::sessionEndedFor, this, &BootServers::sessionEndedFor);
    if (!host->Start(hostAddress, folder)) {
        m_tftpError = host->LastError();
        return false;
    }
    m_tftp = std::move(host);
    return true;
}

void BootServers::StopTftp() {
    if (!m_tftp) return;
    m_tftp->Stop();
    m_tftp.reset();
}

bool BootServers::TftpRunning() const { return m_tftp && m_tftp->IsRunning(); }
bool BootServers::SessionActive() const { return m_tftp && m_tftp->SessionActive(); }

int BootServers::SessionBlockSize(int session) const {
    // With no host running, the block size falls back to the TFTP default.
    return m_tftp ? m_tftp->SessionBlockSize(session) : tftp::kDefaultBlockSize;
}

QString BootServers::SessionClient(int session) const {
    return m_tftp ? m_tftp->SessionClient(session) : QString();
}

bool BootServers::StartDhcp(DhcpServer& server, const QString& hostAddress) {
    // It binds 0.0.0.0:67 on the host address's interface and answers each request to
    // 255.255.255.255.
    auto host = std::make_unique<DhcpHost>(
        server, [this](const QString& text) { AppendLog(text); }, [this] { emit leasesChanged(); });
    // On failure the host is dropped and two texts are kept: the bare reason for DhcpError and the
    // full log line for DhcpStartFailure.
    if (!host->Open(hostAddress, dhcp::kServerPort)) {
        m_dhcpError = host->LastError();
        m_dhcpFailure =
            QStringLiteral("DHCP server @ %1 did not start: %2").arg(hostAddress, m_dhcpError);
        return false;
    }
    m_dhcp = std::move(host);
    AppendLog(QStringLiteral("DHCP server @ %1 is running on UDP port 67 successfully.\r\n")
                  .arg(hostAddress));
    return true;
}

void BootServers::StopDhcp() {
    if (!m_dhcp) return;
    m_dhcp.reset();
    AppendLog(QStringLiteral("DFCP server stoped.\r\n"));
}

bool BootServers::DhcpRunning() const { return m_dhcp != nullptr; }

bool BootServers::OpenRequestSocket(const QString& hostAddress) {
    if (!m_requestSocket) m_requestSocket = std::make_unique<CUnicastSocket>();
    // The flag limits Create to one call per stop cycle. A failed bind keeps failing with its
    // stored error, and a later hostAddress is ignored, until Stop or StopQuietly clears the flag.
    if (!m_requestSocketTried) {
        m_requestSocket->Create(hostAddress, upgrade_request::kCommandLocalPort);
        m_requestSocketTried = true;
    }
    if (!m_requestSocket->IsOpen()) m_requestError = m_requestSocket->LastError();
    return m_requestSocket->IsOpen();
}

bool BootServers::SendUpgradeRequest(const QString& hostAddress, const QByteArray& request,
                                     const QString& moduleAddress) {
    if (!OpenRequestSocket(hostAddress)) return false;
    // A negative count counts as failure, and the socket's error is stored for RequestError.
    if (m_requestSocket->SendTo(request.constData(), int(request.size()), moduleAddress,
                                upgrade_request::kModulePort) < 0) {
        m_requestError = m_requestSocket->LastError();
        return false;
    }
    return true;
}

void BootServers::OnSessionCompleted(int session, const QString& client, const QString& fileName) {
    // With no module addresses known, any client counts. For example, with addresses {A}, a fetch
    // of the image by B is logged as "B is not the module A".
    const bool fromModule = m_moduleAddresses.isEmpty() || m_moduleAddresses.contains(client);
    if (!client.isEmpty() && fileName == m_imageFile && fromModule) {
        emit imageDelivered(session, client);
        return;
    }
    QString why;
    // The checks run in order, so an empty client is reported before a wrong file name, and a
    // wrong file name before a wrong address.
    if (client.isEmpty())
        why = QStringLiteral("its read request did not come to port 69");
    else if (fileName != m_imageFile)
        why = QStringLiteral("%1 fetched \"%2\", not the image \"%3\"")
                  .arg(client, NameForLog(fileName), NameForLog(m_imageFile));
    else if (m_moduleAddresses.size() == 1)
        why = QStringLiteral("%1 is not the module %2").arg(client, m_moduleAddresses.front());
    else
        why = QStringLiteral("%1 is none of the modules being upgraded").arg(client);
    AppendLog(QStringLiteral("Not counted as the upgrade: %1.\r\n").arg(why));
    emit fetchNotCounted(session, client);
}

void BootServers::StopLater() {
    // Clearing the wait flag means a stop that was waiting for a session now waits only for the
    // restarted timer.
    m_stopWaitsForSession = false;
    m_stopTimer.start();
}

void BootServers::CancelStopLater() {
    m_stopTimer.stop();
    m_stopWaitsForSession = false;
}

void BootServers::OnSessionEnded() {
    // Acts only after the timer has fired during a session. Once no session remains the delay
    // starts again, so two modules fetching one after another make the stop come a second after
    // the second one ends.
    if (!m_stopWaitsForSession || SessionActive()) return;
    m_stopWaitsForSession = false;
    m_stopTimer.start();
}

void BootServers::OnStopTimer() {
    if (SessionActive()) {
        // The next OnSessionEnded with no session left restarts the timer.
        m_stopWaitsForSession = true;
        return;
    }
    // Stopped by hand within the second, the TFTP server is still said to stop.
    if (!TftpRunning()) AppendLog(QStringLiteral("TFTP server stoped.\r\n"));
    // Stop also cancels the timer and clears the wait flag, so the stop cannot trigger again.
    Stop();
    emit stoppedLater();
}

void BootServers::Stop() {
    CancelStopLater();
    StopTftp();
    if (m_dhcp) {
        m_dhcp.reset();
        AppendLog(QStringLiteral("DHCP server stoped.\r\n"));
    }
    m_requestSocket.reset();
    m_requestSocketTried = false;
}

void BootServers::StopQuietly() {
    CancelStopLater();
    // Blocks this object's own signal emissions, so anything the hosts emit through it while they
    // are destroyed reaches no listener.
    const QSignalBlocker quiet(this);
    m_tftp.reset();
    m_dhcp.reset();
    m_requestSocket.reset();
    // Reset so that a later OpenRequestSocket tries Create again.
    m_requestSocketTried = false;
}
