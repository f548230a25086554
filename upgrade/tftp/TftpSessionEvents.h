#pragma once

#include <QString>
#include <chrono>

// Sessions take the time as an input; the hosts read this clock, tests pass their own times.
using TftpClock = std::chrono::steady_clock;
using TftpTime = TftpClock::time_point;

// How a read session ended.
enum class TftpSessionEnd {
    Completed,    // the empty or short last block has gone out
    TimedOut,     // the fifth time-out: ERROR "Drop session" was sent
    ClientError,  // the client sent ERROR
    ReadError,    // the image could not be read to its size: ERROR "Drop session" was sent
    NotFound,     // the requested name is not served: nothing was sent
    Stopped,      // the server stopped during the session
};

// What a read session reports for the window to show. The window's log pane, progress bar and
// transfer notices implement it (through TftpHost).
class TftpSessionEvents {
public:
    virtual ~TftpSessionEvents() = default;

    // text ends in "\r\n"
    virtual void AppendLog(const QString& text) = 0;
    virtual void SetProgressRange(int max) = 0;
    virtual void SetProgressPos(int pos) = 0;
    // Made for every DATA packet that carries file data, before it is sent.
    virtual void OnTransferBlock() = 0;
    // Made once, when the end of the file has been reached, before the session ends.
    virtual void OnTransferFinished() = 0;
    // An ACK for a block not sent yet.
    virtual void Beep() = 0;
    // Every end but a stop of the server.
    virtual void OnSessionEnded(TftpSessionEnd reason) = 0;
};
