/*
 * Checks OnRetransmitTimeout with a fake window whose trace shows the timer and a control that
 * counts its calls: each call kills the timer, four calls retransmit and the fifth aborts.
 */
#include <gtest/gtest.h>

#include "tests/tftp/TftpFakes.h"
#include "upgrade/tftp/TftpTimeoutRule.h"

namespace {

struct CountingControl : TftpSessionControl {
    int retransmits = 0, aborts = 0;
    void Retransmit() override { ++retransmits; }
    void AbortSession() override { ++aborts; }
};

TEST(RetransmitTimeout, FourRetransmitsThenTheFifthAborts) {
    tftp::test::Trace trace;
    tftp::test::FakeWindow window(trace);
    CountingControl server;
    int retryCount = 0;
    for (int i = 0; i < 5; ++i) {
        // The timer is set running again before each call, so each call's kill shows on its own.
        trace.timerRunning = true;
        OnRetransmitTimeout(&server, retryCount, window);
        EXPECT_FALSE(trace.timerRunning) << "the timer is killed first";
    }
    EXPECT_EQ(server.retransmits, 4);
    EXPECT_EQ(server.aborts, 1);
    EXPECT_EQ(retryCount, 5);

    trace.timerRunning = true;
    OnRetransmitTimeout(nullptr, retryCount, window);  // no server: only the kill
    EXPECT_FALSE(trace.timerRunning);
    EXPECT_EQ(retryCount, 5);
}

}  // namespace
