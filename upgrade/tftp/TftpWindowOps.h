#pragma once

#include <QString>

// What the TFTP server needs from the window that hosts it: the log pane, the progress bar,
// the retransmission timer (id 1) and its time-out count, and the transfer notices. The
// upgrade window implements it; TftpHost does the same without a window.
class TftpWindowOps {
public:
    virtual ~TftpWindowOps() = default;

    // text ends in "\r\n"
    virtual void AppendLog(const QString& text) = 0;
    virtual void SetProgressRange(int max) = 0;
    virtual void SetProgressPos(int pos) = 0;
    // Arms timer id 1; 2000 ms unless the client negotiated another timeout.
    virtual void StartRetransmitTimer(int intervalMs) = 0;
    virtual void StopRetransmitTimer() = 0;
    virtual void ResetRetryCount() = 0;
    // Made for every DATA packet that carries file data, before it is sent.
    virtual void OnTransferBlock() = 0;
    // Made once, when the end of the file has been reached.
    virtual void OnTransferFinished() = 0;
    virtual void Beep() = 0;
};
