// tessaly-write-icons DIR: writes the application icon as DIR/<N>x<N>/apps/tessaly.png, the
// layout of the hicolor icon theme, for the sizes that desktops look up.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "res/AppIcon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaly-write-icons DIR\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        if (!QDir().mkpath(folder) || !res::DrawAppIcon(size).save(folder + "/tessaly.png")) {
            std::fprintf(stderr, "cannot write %s/tessaly.png\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
