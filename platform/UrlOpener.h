#pragma once

#include <QString>
#include <functional>

namespace platform {

// Opens a URL in the user's default browser. Tests replace the opener to see each URL.
bool OpenUrl(const QString& url);
// Why the last OpenUrl that failed could not start a browser.
QString UrlOpenFailure();

using UrlOpenerFunction = std::function<bool(const QString& url)>;
void SetUrlOpener(UrlOpenerFunction opener);  // an empty function restores the real one

}  // namespace platform
