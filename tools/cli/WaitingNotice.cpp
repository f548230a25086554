/*
 * Keeps a one-second timer redrawing the waiting line with the whole seconds since construction.
 * The servers' first progress-range change stops the timer for good, so from then on the progress
 * display belongs to the transfer.
 */
#include "tools/cli/WaitingNotice.h"

#include "tools/cli/ProgressDisplay.h"
#include "upgrade/BootServers.h"

namespace cli {

WaitingNotice::WaitingNotice(ProgressDisplay& progress, BootServers& servers,
                             const QString& waitingFor)
    : m_progress(progress), m_waitingFor(waitingFor) {
    m_since.start();
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &WaitingNotice::Show);
    // The range comes with the module's read request, before its first block.
    connect(&servers, &BootServers::progressRangeChanged, this, [this] { m_tick.stop(); });
    m_tick.start();
    Show();
}

void WaitingNotice::Show() {
    // Integer division floors the count: 1999 ms elapsed shows as 1 s.
    m_progress.ShowWaiting(
        QStringLiteral("Waiting for %1: %2 s").arg(m_waitingFor).arg(m_since.elapsed() / 1000));
}

}  // namespace cli
