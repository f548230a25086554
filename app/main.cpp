#include <QApplication>

#include "app/CLumoApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    return theApp().InitInstance();
}
