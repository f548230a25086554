#pragma once

class TftpWindowOps;

// The two entry points that the retransmission timer drives.
class TftpSessionControl {
public:
    virtual ~TftpSessionControl() = default;
    virtual void Retransmit() = 0;
    virtual void AbortSession() = 0;
};

// What the window does when timer 1 fires: kill the timer, count the time-out, and on the
// fifth of the session abort it, else send the last packet again. Without a server the
// timer is only killed. The upgrade window and TftpHost both call this.
void OnRetransmitTimeout(TftpSessionControl* server, int& retryCount, TftpWindowOps& window);
