/*
 * Counts a retransmission time-out and either resends or aborts; the window's timer is stopped
 * first in every case, even without a server.
 */
#include "upgrade/tftp/TftpTimeoutRule.h"

#include "upgrade/tftp/TftpProtocol.h"
#include "upgrade/tftp/TftpWindowOps.h"

void OnRetransmitTimeout(TftpSessionControl* server, int& retryCount, TftpWindowOps& window) {
    window.StopRetransmitTimer();
    if (!server) return;
    ++retryCount;
    if (retryCount >= tftp::kTimeoutsBeforeAbort)
        server->AbortSession();
    else
        server->Retransmit();
}
