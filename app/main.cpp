#include <QApplication>

#include "app/CLumoApp.h"
#include "platform/PrivilegedEnvironment.h"
#include "upgrade/UpgradeOpener.h"

int main(int argc, char** argv) {
    platform::KeepOnlySessionEnvironment();
    QApplication application(argc, argv);
    // The main window's library cannot link the upgrade window (whose library links it), so
    // the program tells it how to open one.
    RegisterUpgradeWindow();
    return theApp().InitInstance();
}
