#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

#include "upgrade/tftp/TftpSessionEvents.h"

class CUnicastSocket;
class DhcpHost;
class DhcpServer;
class TftpHost;

// The PC as a boot server, as the upgrade window and tessaly-cli run it: the TFTP host, the
// DHCP host and the socket of the upgrade request, the texts they log, what counts as a
// module's upgrade, and the stop a second after it.
//
// A completed fetch counts as the upgrade only when it served the image's file name and, where
// the modules' addresses are known, went to one of them; any other completed fetch is logged as
// not counted and changes no result.
class BootServers : public QObject {
    Q_OBJECT

public:
    static constexpr int kStopDelayMs = 1000;

    explicit BootServers(QObject* parent = nullptr);
    // Stops everything without a log line.
    ~BootServers() override;

    // The file name a module must fetch, and the addresses it may fetch it from (none: any).
    void SetImageFile(const QString& fileName) { m_imageFile = fileName; }
    // Where they are known, TFTP takes read requests from them alone.
    void SetModuleAddresses(const QStringList& addresses);

    // Binds port 69 and the transfer ports on hostAddress and serves folder; the host logs
    // that it runs. On failure nothing runs and TftpError() says why.
    bool StartTftp(const QString& hostAddress, const QString& folder, int sessions = 1);
    void StopTftp();
    bool TftpRunning() const;
    QString TftpError() const { return m_tftpError; }
    bool SessionActive() const;
    int SessionBlockSize(int session) const;
    QString SessionClient(int session) const;
    // The running TFTP host, for what follows its sessions (the upgrade history) as its child;
    // null while none runs. A stop deletes it.
    TftpHost* Tftp() const { return m_tftp.get(); }

    // Opens port 67 for server, which outlives the socket, and logs that it runs. On failure
    // nothing runs and DhcpStartFailure() is the line that says so.
    bool StartDhcp(DhcpServer& server, const QString& hostAddress);
    // A stop asked for by the user.
    void StopDhcp();
    bool DhcpRunning() const;
    QString DhcpStartFailure() const { return m_dhcpFailure; }
    // The reason alone, as the system or the socket helper gave it.
    QString DhcpError() const { return m_dhcpError; }

    // The upgrade request leaves from port 25125 of hostAddress. The socket is made and bound
    // once and kept until the servers stop; a bind that failed is not tried again before that.
    bool OpenRequestSocket(const QString& hostAddress);
    bool SendUpgradeRequest(const QString& hostAddress, const QByteArray& request,
                            const QString& moduleAddress);
    QString RequestError() const { return m_requestError; }

    // The servers stop kStopDelayMs from now; should a read session run then, they stop that
    // long after it ends (a second module, a retry), and stoppedLater() follows. The stop logs
    // "TFTP server stoped." even when the server was stopped by hand in the meantime.
    void StopLater();
    void CancelStopLater();
    bool StopLaterPending() const { return m_stopTimer.isActive() || m_stopWaitsForSession; }
    // Stops what runs, each server with its line, and any stop to come.
    void Stop();
    // Stops everything without a line, the socket of the upgrade request included.
    void StopQuietly();

signals:
    void logAppended(const QString& text);
    void progressRangeChanged(int max);
    void progressChanged(int pos);
    void transferStarted();
    void beeped();
    void sessionOpened(int session, const QString& clientAddress);
    void sessionProgress(int session, int pos, int max);
    void sessionEndedFor(int session, const QString& clientAddress, TftpSessionEnd reason);
    // A completed fetch that counts as a module's upgrade, and one that does not (logged).
    void imageDelivered(int session, const QString& clientAddress);
    void fetchNotCounted(int session, const QString& clientAddress);
    void stoppedLater();
    // The DHCP server added or changed a lease.
    void leasesChanged();

private:
    void AppendLog(const QString& text) { emit logAppended(text); }
    void OnSessionCompleted(int session, const QString& client, const QString& fileName);
    void OnSessionEnded();
    void OnStopTimer();

    QString m_imageFile;
    QStringList m_moduleAddresses;
    std::unique_ptr<TftpHost> m_tftp;
    std::unique_ptr<DhcpHost> m_dhcp;
    std::unique_ptr<CUnicastSocket> m_requestSocket;
    bool m_requestSocketTried = false;
    QString m_tftpError;
    QString m_dhcpFailure;
    QString m_dhcpError;
    QString m_requestError;
    QTimer m_stopTimer;
    bool m_stopWaitsForSession = false;
};
