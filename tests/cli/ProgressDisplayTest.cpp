/*
 * Checks ProgressDisplay, which turns a TFTP block count into either plain "Progress:" lines or a
 * single bar redrawn in place on a terminal. Output goes through the callback given to the
 * constructor, collected here into a byte array, and the second argument selects terminal mode.
 * Log lines, the waiting line and the bar share the last terminal line, so each print clears what
 * is there and then redraws it.
 */
#include <gtest/gtest.h>

#include "tools/cli/ProgressDisplay.h"

using cli::ProgressDisplay;

namespace {

TEST(ProgressDisplay, PercentFollowsTheServersBlockCount) {
    struct Case {
        int pos, max, percent;
    };
    // The position counts the empty last block too, and a file under one block has range 0.
    for (const Case c : {Case{0, 10, 0}, Case{5, 10, 50}, Case{11, 10, 100}, Case{12, 10, 100},
                         Case{1, 0, 100}, Case{0, 0, 0}, Case{65000, 65535, 99}})
        EXPECT_EQ(ProgressDisplay::Percent(c.pos, c.max), c.percent) << c.pos << "/" << c.max;
}

TEST(ProgressDisplay, PlainOutputWritesALineAtTheStartAndEachTenth) {
    QByteArray out;
    ProgressDisplay progress([&](const QByteArray& b) { out += b; }, false);
    progress.SetRange(20);
    // With range 20, position 1 prints 5%, then a line comes at each new tenth (positions 2, 4,
    // ... 20), 11 lines in all. Position 21 repeats 100% and adds nothing.
    for (int pos = 1; pos <= 21; ++pos) progress.SetPosition(pos);
    // The first block, then every tenth.
    EXPECT_EQ(out.count("Progress: "), 11) << out.toStdString();
    EXPECT_TRUE(out.startsWith("Progress: 5% (1/20 blocks)\nProgress: 10% (2/20 blocks)\n"))
        << out.toStdString();
    EXPECT_TRUE(out.endsWith("Progress: 100% (20/20 blocks)\n")) << out.toStdString();
    EXPECT_FALSE(out.contains('\r'));
}

TEST(ProgressDisplay, TerminalBarStaysBelowTheLogLines) {
    QByteArray out;
    ProgressDisplay progress([&](const QByteArray& b) { out += b; }, true);
    progress.PrintLine("TFTP server @ 10.0.0.1 is running on UDP port 69 successfully.");
    progress.SetRange(4);
    progress.SetPosition(2);
    // On a 4-block range, position 2 fills 20 of the 40 bar cells.
    const QByteArray halfBar = "\r[" + QByteArray(20, '#') + QByteArray(20, '-') + "]  50%";
    EXPECT_TRUE(out.endsWith(halfBar)) << out.toStdString();

    out.clear();
    progress.SetPosition(2);
    EXPECT_TRUE(out.isEmpty()) << "the same figure is not drawn again";
    progress.PrintLine("a log line");
    // The bar is wiped, the line printed, the bar drawn again beneath it.
    EXPECT_EQ(out,
              "\r\x1b[K"
              "a log line\n" +
                  halfBar);

    out.clear();
    // Finish ends the bar's line with a newline. Later lines are printed plainly, with nothing to
    // clear or redraw.
    progress.Finish();
    EXPECT_EQ(out, "\n");
    progress.PrintLine("after");
    EXPECT_EQ(out, "\nafter\n");
}

TEST(ProgressDisplay, WaitingLineHoldsTheBarsPlaceUntilTheTransferBegins) {
    QByteArray out;
    ProgressDisplay terminal([&](const QByteArray& b) { out += b; }, true);
    // Each waiting update overwrites the previous one on the same line.
    terminal.ShowWaiting("Waiting for 10.0.0.2 to ask for fw.bin: 0 s");
    terminal.ShowWaiting("Waiting for 10.0.0.2 to ask for fw.bin: 1 s");
    EXPECT_EQ(out,
              "\r\x1b[KWaiting for 10.0.0.2 to ask for fw.bin: 0 s"
              "\r\x1b[KWaiting for 10.0.0.2 to ask for fw.bin: 1 s");
    out.clear();
    terminal.PrintLine("Received a Read request");
    EXPECT_EQ(out,
              "\r\x1b[KReceived a Read request\n"
              "\r\x1b[KWaiting for 10.0.0.2 to ask for fw.bin: 1 s");
    out.clear();
    terminal.SetRange(4);
    // Once blocks are counted, the waiting line is cleared and replaced by the bar, full at 4 of
    // 4.
    terminal.SetPosition(4);
    EXPECT_EQ(out, "\r\x1b[K\r[" + QByteArray(40, '#') + "] 100%");

    // A pipe or a file gets no line that only counts seconds.
    QByteArray plain;
    ProgressDisplay pipe([&](const QByteArray& b) { plain += b; }, false);
    pipe.ShowWaiting("Waiting for 10.0.0.2 to ask for fw.bin: 3 s");
    EXPECT_TRUE(plain.isEmpty());
}

}  // namespace
