#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

#include "discovery/DiscoveryReply.h"

class CBroadcastSocket;

namespace discovery {

// One search as the main window runs it, without the window: the ring is reset, the socket is
// opened at the first search (and again at each search until it opens), the request goes out three
// times, and a 10 ms tick turns at most one stored reply into a row. The search ends on the 101st
// tick in a row that showed nothing new. The main window and tessaly-cli both drive it.
class DeviceSearch : public QObject {
    Q_OBJECT

public:
    enum class StartResult { Started, AlreadySearching, TargetTooLong, OpenFailed, SendFailed };

    static constexpr int SEARCH_TICK_MS = 10;
    static constexpr int IDLE_TICK_LIMIT = 100;

    explicit DeviceSearch(QObject* parent = nullptr);
    ~DeviceSearch() override;

    StartResult Start(const QString& hostIp, const QString& target);
    bool Searching() const { return m_timer.isActive(); }
    // Ticks of the current (or last) search, the one that ended it included.
    int Ticks() const { return m_ticks; }
    // Why the socket did not open, or no request could be sent, at the last Start that
    // returned OpenFailed or SendFailed. Such a search does not run, and the next Start opens
    // the socket again.
    const QString& OpenError() const { return m_openError; }

signals:
    // A module's row, in the order the replies arrived; row.number counts from 1.
    void rowFound(const discovery::DeviceRowTexts& row);
    void finished(int shown);

private:
    void OnTimer();
    bool ShowNextReply();

    std::unique_ptr<CBroadcastSocket> m_socket;
    QTimer m_timer;
    bool m_socketOpened = false;
    QString m_openError;
    int m_nShown = 0;    // rows shown in this search
    int m_nextSlot = 0;  // the ring slot to look at next
    int m_idleTicks = 0;
    int m_ticks = 0;
};

}  // namespace discovery
