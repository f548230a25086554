#include "platform/UrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {
namespace {
UrlOpenerFunction& Opener() {
    static UrlOpenerFunction opener;
    return opener;
}
}  // namespace

void SetUrlOpener(UrlOpenerFunction opener) { Opener() = std::move(opener); }

bool OpenUrl(const QString& url) {
    if (Opener()) return Opener()(url);
    return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

}  // namespace platform
