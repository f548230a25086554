#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Transfer progress for the command line: on a terminal a bar redrawn in place, under the log
// lines; elsewhere (a pipe, a file) one plain line at every tenth of the way, so that logs
// stay readable.
namespace cli {

class ProgressDisplay {
public:
    using Writer = std::function<void(const QByteArray&)>;

    ProgressDisplay(Writer write, bool terminal);

    // The range and position as the TFTP server reports them: data blocks of the transfer.
    void SetRange(int max);
    void SetPosition(int pos);
    // On a terminal, a line in the bar's place until the transfer's range is known (such as
    // the time waited for a module); elsewhere nothing.
    void ShowWaiting(const QString& text);
    // Prints one line of text (without its line end) above the bar.
    void PrintLine(const QString& line);
    // Leaves the bar where it stands and moves to a fresh line.
    void Finish();

    static int Percent(int pos, int max);
    static constexpr int kBarWidth = 40;

private:
    void DrawBar();
    void ClearBar();

    Writer m_write;
    bool m_terminal;
    int m_max = 0;
    int m_pos = 0;
    int m_lastTenth = -1;
    int m_lastPercent = -1;
    bool m_barShown = false;
    QString m_waiting;
};

}  // namespace cli
