/*
 * Draws transfer progress either as an in-place terminal bar or as plain lines at each new tenth.
 * SetRange starts a transfer and drops any waiting text, and SetPosition updates the figure.
 * PrintLine clears the bar, writes its line and redraws it, and Finish ends the bar's line.
 * m_barShown records whether the cursor sits on a bar line that must be cleared before other
 * output.
 */
#include "tools/cli/ProgressDisplay.h"

#include <algorithm>

namespace cli {

ProgressDisplay::ProgressDisplay(Writer write, bool terminal)
    : m_write(std::move(write)), m_terminal(terminal) {}

// The position counts every DATA packet, the empty last one included, so it ends one or two
// above the range; a file shorter than one block has a range of 0.
int ProgressDisplay::Percent(int pos, int max) {
    if (pos <= 0) return 0;
    // Integer percent capped at 100, with a zero range read as 1: pos 37 of 200 gives 18, and pos
    // 202 of 200 gives 101, shown as 100.
    const long long percent = static_cast<long long>(pos) * 100 / std::max(max, 1);
    return static_cast<int>(std::min<long long>(percent, 100));
}

void ProgressDisplay::ShowWaiting(const QString& text) {
    if (!m_terminal) return;
    m_waiting = text;
    DrawBar();
}

void ProgressDisplay::SetRange(int max) {
    if (!m_waiting.isEmpty()) {
        ClearBar();
        m_waiting.clear();
    }
    m_max = max;
    m_pos = 0;
    m_lastTenth = -1;
    m_lastPercent = -1;
}

void ProgressDisplay::SetPosition(int pos) {
    m_pos = pos;
    const int percent = Percent(m_pos, m_max);
    if (m_terminal) {
        // Redrawn only when the figure moves: a transfer has thousands of blocks.
        if (percent != m_lastPercent || !m_barShown) DrawBar();
        return;
    }
    const int tenth = percent / 10;
    // Non-terminal output prints once per tenth: with a range of 200, positions 20 to 39 all fall
    // in tenth 1, so only position 20 prints.
    if (pos <= 0 || tenth == m_lastTenth) return;
    m_lastTenth = tenth;
    m_write(QStringLiteral("Progress: %1% (%2/%3 blocks)\n")
                .arg(percent)
                .arg(std::min(m_pos, std::max(m_max, 1)))
                .arg(std::max(m_max, 1))
                .toUtf8());
}

void ProgressDisplay::PrintLine(const QString& line) {
    const bool redraw = m_barShown;
    ClearBar();
    m_write((line + QLatin1Char('\n')).toUtf8());
    if (redraw) DrawBar();
}

void ProgressDisplay::Finish() {
    if (!m_barShown) return;
    m_write("\n");
    m_barShown = false;
}

void ProgressDisplay::DrawBar() {
    if (!m_waiting.isEmpty()) {
        m_write(("\r\x1b[K" + m_waiting).toUtf8());
        m_barShown = true;
        return;
    }
    const int percent = Percent(m_pos, m_max);
    // E.g. 37% fills 37*40/100 = 14 cells with '#' and the other 26 with '-'.
    const int filled = percent * kBarWidth / 100;
    QByteArray bar = "\r[";
    bar += QByteArray(filled, '#');
    bar += QByteArray(kBarWidth - filled, '-');
    bar += "] ";
    bar += QByteArray::number(percent).rightJustified(3);
    bar += "%";
    m_write(bar);
    m_barShown = true;
    m_lastPercent = percent;
}

void ProgressDisplay::ClearBar() {
    if (!m_barShown) return;
    m_write("\r\x1b[K");
    m_barShown = false;
}

}  // namespace cli
