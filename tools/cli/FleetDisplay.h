#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

// Progress of several transfers at once: on a terminal one line per transfer, kept below the
// log lines and redrawn in place (only the line that changed); elsewhere plain lines, each
// naming its transfer, at every tenth of the way and at every change of state. Each row is cut to
// the terminal's width so that it takes one line; with more rows than the terminal has lines,
// the plain lines are written instead.
namespace cli {

class FleetDisplay {
public:
    using Writer = std::function<void(const QByteArray&)>;
    struct ScreenSize {
        int columns = 80;
        int lines = 24;
    };
    using ScreenSizeReader = std::function<ScreenSize()>;

    // sizeOf tells the terminal's size; by default standard output's.
    FleetDisplay(Writer write, bool terminal, ScreenSizeReader sizeOf = {});

    // A line for the transfer named key, shown as label; nothing when it is there already.
    void AddRow(const QString& key, const QString& label);
    void RemoveRow(const QString& key);
    // Data blocks as the TFTP server counts them (see ProgressDisplay::Percent).
    void SetProgress(const QString& key, int pos, int max);
    // What the transfer is doing: waiting, fetching, done, or why it failed.
    void SetState(const QString& key, const QString& state);
    // One line of text (without its line end) above the transfers' lines.
    void PrintLine(const QString& line);
    // Leaves the lines as they stand; later output goes below them.
    void Finish();

    static constexpr int kBarWidth = 20;

private:
    struct Row {
        QString key;
        QString label;
        QString state;
        int percent = 0;
        int lastTenth = -1;
        int pos = 0;
        int max = 0;
    };
    Row* Find(const QString& key);
    QByteArray RowText(const Row& row) const;
    void RedrawRow(size_t index);
    void DrawAll();
    void ClearAll();
    // Whether the rows are drawn in place: on a terminal that has room for all of them.
    bool InPlace() const;

    Writer m_write;
    bool m_terminal;
    ScreenSizeReader m_sizeOf;
    ScreenSize m_screen;  // as the block was last drawn
    std::vector<Row> m_rows;
    int m_drawn = 0;  // lines of the block on the terminal, the cursor below the last
    int m_labelWidth = 0;
};

}  // namespace cli
