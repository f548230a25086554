#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class BootServers;

namespace cli {

class ProgressDisplay;

// While a module has yet to ask for its image, a terminal shows how long it has waited
// ("Waiting for 192.168.1.21 to ask for fw.bin: 12 s"), in the progress bar's place, so a
// technician can tell a slow module from a hung command. It ends when the transfer begins.
class WaitingNotice : public QObject {
public:
    WaitingNotice(ProgressDisplay& progress, BootServers& servers, const QString& waitingFor);

private:
    void Show();

    ProgressDisplay& m_progress;
    QString m_waitingFor;
    QElapsedTimer m_since;
    QTimer m_tick;
};

}  // namespace cli
