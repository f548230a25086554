/*
 * Opens a URL either through a function installed with SetUrlOpener or, when none is set, through
 * Qt's desktop services, and keeps a reason for the last failure. OpenUrl clears that reason
 * first, so UrlOpenFailure is empty after a success. After a failure it tells apart a missing
 * xdg-open and one that started no browser.
 */
#include "platform/UrlOpener.h"

#include <QDesktopServices>
#include <QStandardPaths>
#include <QUrl>

namespace platform {
namespace {
UrlOpenerFunction& Opener() {
    static UrlOpenerFunction opener;
    return opener;
}

QString& Failure() {
    static QString failure;
    return failure;
}
}  // namespace

QString UrlOpenFailure() { return Failure(); }

void SetUrlOpener(UrlOpenerFunction opener) { Opener() = std::move(opener); }

bool OpenUrl(const QString& url) {
    Failure().clear();
    const bool opened =
        Opener() ? Opener()(url) : QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
    // Only the result of the opener is known, so the reason below is worked out from whether
    // xdg-open can be found on the PATH.
    if (opened) return true;
    // Qt hands the URL to the desktop's opener and learns nothing more.
    Failure() = QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()
                    ? QStringLiteral(
                          "xdg-open, which starts the default browser, is not "
                          "installed (package xdg-utils)")
                    : QStringLiteral("xdg-open found no web browser to start");
    return false;
}

}  // namespace platform
