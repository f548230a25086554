// main() of every test binary: a real QApplication on Qt's offscreen platform, a state folder
// of its own, and, for the network tests, a private network namespace of the test's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/NetNamespace.h"

namespace {

// Set by .ci/run: there the machine can run every network test, so a network test that skips
// hides exactly the faults it exists to catch.
constexpr char kNoSkipsVariable[] = "TESSALY_NO_SKIPPED_NETWORK_TESTS";

bool IsNetworkBinary() {
#ifdef TESSALY_TEST_NETNS
    return true;
#else
    return false;
#endif
}

bool SkipsMustFail() {
    const char* value = std::getenv(kNoSkipsVariable);
    return value && *value && std::string(value) != "0";
}

std::string SkipReason(const ::testing::TestResult& result) {
    for (int i = 0; i < result.total_part_count(); ++i)
        if (result.GetTestPartResult(i).skipped()) return result.GetTestPartResult(i).message();
    return "no reason given";
}

// Turns a skipped test into a failed one that gives the skip's reason. It must see the test's
// end before the result printer does (gtest hands end events to the listeners last-added
// first): a test the printer shows as skipped is one CTest counts as skipped, whatever the exit
// status.
class SkipFails : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (!test.result()->Skipped()) return;
        ADD_FAILURE() << "a network test skipped where every one must run (" << kNoSkipsVariable
                      << " is set): " << SkipReason(*test.result());
    }
};

// Unit tests that need root or a file system feature skip by design, in CI too; they are
// listed, so that a skip is never silent.
class SkipListed : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (!test.result()->Skipped()) return;
        std::fprintf(stderr, "note: %s.%s skipped, which a unit test may: %s\n",
                     test.test_suite_name(), test.name(), SkipReason(*test.result()).c_str());
    }
};

void WatchSkips() {
    if (!SkipsMustFail()) return;
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    if (IsNetworkBinary())
        listeners.Append(new SkipFails);
    else
        listeners.Append(new SkipListed);
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    tessaly::test::EnterPrivateNetNamespaceIfWanted(argc, argv);
    // What the windows and the programs record as they work (the upgrade history) goes to a
    // folder of the test's own, never the user's.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    WatchSkips();
    return RUN_ALL_TESTS();
}
