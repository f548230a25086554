/*
 * Handles --help and --version by printing to standard output and exiting with 0. Otherwise it
 * starts Qt under the display watch and hands control to the application object.
 */
#include <QApplication>
#include <cstdio>

#include "app/CLumoApp.h"
#include "app/StartCommandLine.h"

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    switch (app::ReadStartRequest(args)) {
        case app::StartRequest::Help:
            std::fputs(qPrintable(app::StartHelpText()), stdout);
            return 0;
        case app::StartRequest::Version:
            std::fputs(qPrintable(app::VersionText()), stdout);
            return 0;
        case app::StartRequest::Window:
            break;
    }
    // Must come before QApplication, whose construction is what connects to the display.
    app::WatchForNoDisplay();
    QApplication application(argc, argv);
    app::EndDisplayWatch();
    return theApp().InitInstance();
}
