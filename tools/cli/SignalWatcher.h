#pragma once

#include <QObject>

class QSocketNotifier;

namespace cli {

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal on the event loop, so that a command
// stops its servers and saves its leases before the process ends.
class SignalWatcher : public QObject {
    Q_OBJECT

public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

signals:
    void interrupted(int signalNumber);

private:
    void OnReadable();
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace cli
