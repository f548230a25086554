// main() of every test binary: a real QApplication on Qt's offscreen platform, a state folder
// of its own, and, for the network tests, a private network namespace of the test's own.
#include "tests/support/NetNamespace.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    tessaly::test::EnterPrivateNetNamespaceIfWanted(argc, argv);
    // What the windows and the programs record as they work (the upgrade history) goes to a
    // folder of the test's own, never the user's.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
