#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "discovery/DiscoveryReply.h"
#include "tools/cli/FleetReport.h"
#include "upgrade/tftp/TftpSessionEvents.h"

class BootServers;

namespace cli {

class FleetDisplay;

// Upgrades several modules through boot servers whose TFTP host serves `parallel` sessions:
// sends the upgrade requests `parallel` at a time, the next one when a module's session has
// ended, ties each session to its module by the client's address, and records how each module
// ended. A module is upgraded when the servers count its fetch as the image delivered.
class FleetUpgrade : public QObject {
    Q_OBJECT

public:
    struct Settings {
        QString host;
        QString imageFile;  // the name the requests carry
        int64_t imageSize = 0;
        int parallel = 1;
        int askTimeoutMs = 30000;
    };
    // The request for one module, or why none can be built.
    using RequestBuilder =
        std::function<QByteArray(const discovery::DeviceRowTexts& module, QString* error)>;

    FleetUpgrade(const QList<discovery::DeviceRowTexts>& modules, const Settings& settings,
                 BootServers& servers, FleetDisplay& display, RequestBuilder buildRequest);

    // Sends the first requests; finished() follows once every module has ended.
    void Start();
    // Every module not yet ended fails for this reason.
    void GiveUp(const QString& reason);
    bool Done() const;
    QList<ModuleOutcome> Outcomes() const;

    // Why a module failed, from how its session ended (empty for a completed one).
    static QString ReasonFor(TftpSessionEnd end);

signals:
    void finished();

private:
    enum class Stage { Queued, Asked, Fetching, Ended };
    struct Module {
        discovery::DeviceRowTexts row;
        Stage stage = Stage::Queued;
        int session = -1;
        QElapsedTimer sinceRequest;
        qint64 askBy = 0;  // ms after the request (or the module's error) to ask by
        QString lastError;
        ModuleOutcome outcome;
    };

    void SendNext();
    void SendRequest(Module& module);
    void End(Module& module, const QString& result, int64_t bytes);
    void CheckAskDeadlines();
    Module* Fetching(int session);
    QString Key(const Module& module) const { return module.row.mac; }

    void OnSessionOpened(int session, const QString& clientAddress);
    void OnSessionProgress(int session, int pos, int max);
    void OnSessionEnded(int session, TftpSessionEnd reason);
    void OnImageDelivered(int session, const QString& clientAddress);
    void OnFetchNotCounted(int session);
    // The module's session ended without the image; it may ask again within the ask time-out.
    void WaitForAnotherAsk(Module& module, const QString& reason, const QString& state);

    QList<Module> m_modules;
    Settings m_settings;
    BootServers& m_servers;
    FleetDisplay& m_display;
    RequestBuilder m_buildRequest;
    QTimer m_askCheck;
    bool m_finished = false;
};

}  // namespace cli
