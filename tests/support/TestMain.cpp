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
// hides exactly the faults it exists to catch, and fails the binary instead.
constexpr char kNoSkipsVariable[] = "TESSALY_NO_SKIPPED_NETWORK_TESTS";

bool IsNetworkBinary() {
#ifdef TESSALY_TEST_NETNS
    return true;
#else
    return false;
#endif
}

std::string SkipReason(const ::testing::TestResult& result) {
    for (int i = 0; i < result.total_part_count(); ++i)
        if (result.GetTestPartResult(i).skipped()) return result.GetTestPartResult(i).message();
    return "no reason given";
}

// Prints every skipped test with its reason; returns how many skipped.
int ReportSkippedTests(const char* what) {
    int skipped = 0;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(t);
            if (!test.result()->Skipped()) continue;
            ++skipped;
            std::fprintf(stderr, "%s: %s.%s: %s\n", what, suite.name(), test.name(),
                         SkipReason(*test.result()).c_str());
        }
    }
    return skipped;
}

// CTest counts a test that printed "[  SKIPPED ]" as skipped whatever its exit status, so a
// network test binary marks a skip it allows with a line of its own (the network tests' skip
// pattern in tests/support/CMakeLists.txt), and a skip it does not allow with none.
int CheckSkippedTests(int status) {
    const char* noSkips = std::getenv(kNoSkipsVariable);
    const bool skipsFail = noSkips && *noSkips && std::string(noSkips) != "0";
    if (!IsNetworkBinary()) {
        // Unit tests that need root or a feature of the file system skip by design.
        if (skipsFail) ReportSkippedTests("note: a unit test skipped, which is allowed");
        return status;
    }
    if (!skipsFail) {
        ReportSkippedTests("note: network test skipped outside CI");
        return status;
    }
    if (ReportSkippedTests("FAIL: a network test skipped where every one must run") == 0)
        return status;
    std::fprintf(stderr, "FAIL: %s is set, so no network test may skip\n", kNoSkipsVariable);
    return 1;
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
    return CheckSkippedTests(RUN_ALL_TESTS());
}
