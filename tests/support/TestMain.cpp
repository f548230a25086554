// main() of every test binary: a real QApplication on Qt's offscreen platform, and, for
// the network tests, a private network namespace of the test's own.
#include "tests/support/NetNamespace.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    tessaly::test::EnterPrivateNetNamespaceIfWanted(argc, argv);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
