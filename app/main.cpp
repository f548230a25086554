#include <QApplication>

#include "app/CLumoApp.h"
#include "platform/PrivilegedEnvironment.h"

int main(int argc, char** argv) {
    platform::KeepOnlySessionEnvironment();
    QApplication application(argc, argv);
    return theApp().InitInstance();
}
