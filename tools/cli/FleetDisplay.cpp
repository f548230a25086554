/*
 * Keeps a block of rows, one per transfer, below the log output on a terminal. ClearAll moves the
 * cursor up over the drawn block and erases to the end of the screen; new log text goes there, and
 * DrawAll writes the whole block again, leaving the cursor m_drawn lines below its top. RedrawRow
 * rewrites one row by moving up and back down, so m_drawn must match what is actually on screen.
 * When the output is not a terminal, or the rows do not fit the screen's lines, progress and state
 * go out as plain lines instead.
 */
#include "tools/cli/FleetDisplay.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "tools/cli/ProgressDisplay.h"

namespace cli {

namespace {

// Falls back to ScreenSize's defaults (80 by 24) when the ioctl fails or reports a zero dimension.
FleetDisplay::ScreenSize StandardOutputSize() {
    winsize size{};
    FleetDisplay::ScreenSize screen;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        screen = {size.ws_col, size.ws_row};
    return screen;
}

}  // namespace

FleetDisplay::FleetDisplay(Writer write, bool terminal, ScreenSizeReader sizeOf)
    : m_write(std::move(write)),
      m_terminal(terminal),
      m_sizeOf(sizeOf ? std::move(sizeOf) : StandardOutputSize) {
    if (m_terminal) m_screen = m_sizeOf();
}

// The block must have fewer rows than the screen has lines; with 24 lines, at most 23 rows are
// drawn in place.
bool FleetDisplay::InPlace() const {
    return m_terminal && static_cast<int>(m_rows.size()) < m_screen.lines;
}

FleetDisplay::Row* FleetDisplay::Find(const QString& key) {
    const auto row =
        std::find_if(m_rows.begin(), m_rows.end(), [&](const Row& r) { return r.key == key; });
    return row == m_rows.end() ? nullptr : &*row;
}

void FleetDisplay::AddRow(const QString& key, const QString& label) {
    if (Find(key)) return;
    // The whole block is cleared and redrawn because a longer label widens the label column, which
    // moves every bar.
    ClearAll();
    m_rows.push_back(Row{key, label, {}, 0, -1, 0, 0});
    m_labelWidth = std::max(m_labelWidth, static_cast<int>(label.size()));
    DrawAll();
}

void FleetDisplay::RemoveRow(const QString& key) {
    if (!Find(key)) return;
    ClearAll();
    std::erase_if(m_rows, [&](const Row& r) { return r.key == key; });
    DrawAll();
}

void FleetDisplay::SetProgress(const QString& key, int pos, int max) {
    Row* row = Find(key);
    if (!row) return;
    row->pos = pos;
    row->max = max;
    const int percent = ProgressDisplay::Percent(pos, max);
    // In place, a row is rewritten only when its whole percent changes, however many blocks arrive
    // in between.
    if (InPlace()) {
        if (percent == row->percent) return;
        row->percent = percent;
        RedrawRow(static_cast<size_t>(row - m_rows.data()));
        return;
    }
    row->percent = percent;
    // In plain mode, a line is written when the tens digit of the percent changes: going from 19%
    // to 20% writes one, and 21% writes none. A position of 0 or less never writes.
    const int tenth = percent / 10;
    if (pos <= 0 || tenth == row->lastTenth) return;
    row->lastTenth = tenth;
    m_write(QStringLiteral("%1: Progress: %2% (%3/%4 blocks)\n")
                .arg(row->label)
                .arg(percent)
                .arg(std::min(pos, std::max(max, 1)))
                .arg(std::max(max, 1))
                .toUtf8());
}

void FleetDisplay::SetState(const QString& key, const QString& state) {
    Row* row = Find(key);
    // An unchanged state writes nothing, so plain mode does not repeat lines.
    if (!row || row->state == state) return;
    row->state = state;
    if (InPlace())
        RedrawRow(static_cast<size_t>(row - m_rows.data()));
    else
        m_write((row->label + QLatin1String(": ") + state + QLatin1Char('\n')).toUtf8());
}

// The block is cleared first, so the log line takes its place and the block reappears below it.
void FleetDisplay::PrintLine(const QString& line) {
    ClearAll();
    m_write((line + QLatin1Char('\n')).toUtf8());
    DrawAll();
}

// With m_drawn at 0, later ClearAll and RedrawRow calls no longer move up into these lines.
void FleetDisplay::Finish() {
    // The block stays; the next output starts below it.
    m_drawn = 0;
}

QByteArray FleetDisplay::RowText(const Row& row) const {
    // For example, 45% fills 45 * 20 / 100 = 9 characters of the bar.
    const int filled = row.percent * kBarWidth / 100;
    QString text = row.label.leftJustified(m_labelWidth);
    text += QLatin1String(" [") + QString(filled, u'#') + QString(kBarWidth - filled, u'-') +
            QLatin1String("] ");
    text += QString::number(row.percent).rightJustified(3) + QLatin1Char('%');
    if (!row.state.isEmpty()) text += QLatin1String("  ") + row.state;
    // A row that wrapped would take two lines and every later redraw would miss its line.
    return text.left(std::max(m_screen.columns - 1, 1)).toUtf8();
}

void FleetDisplay::RedrawRow(size_t index) {
    // A row not yet drawn is skipped here; it appears at the next DrawAll.
    if (!m_terminal || static_cast<int>(index) >= m_drawn) return;
    // The distance counts from the cursor line below the block: row 0 of 3 drawn rows is 3 lines
    // up.
    const int up = m_drawn - static_cast<int>(index);
    // Up to the row, rewrite it, and back down below the block.
    m_write("\x1b[" + QByteArray::number(up) + "A\r\x1b[K" + RowText(m_rows[index]) + "\r\x1b[" +
            QByteArray::number(up) + "B");
}

void FleetDisplay::DrawAll() {
    if (!m_terminal) return;
    // The size is read again on each draw, so a resize is picked up. When the rows no longer fit,
    // m_drawn stays at 0, as ClearAll left it, and the plain lines take over.
    m_screen = m_sizeOf();
    if (!InPlace()) return;
    QByteArray block;
    for (const Row& row : m_rows) block += RowText(row) + "\n";
    if (!block.isEmpty()) m_write(block);
    m_drawn = static_cast<int>(m_rows.size());
}

void FleetDisplay::ClearAll() {
    if (!m_terminal || m_drawn == 0) return;
    // ESC[nA moves up n lines, \r returns to the first column, and ESC[J erases everything below.
    m_write("\x1b[" + QByteArray::number(m_drawn) + "A\r\x1b[J");
    m_drawn = 0;
}

}  // namespace cli
