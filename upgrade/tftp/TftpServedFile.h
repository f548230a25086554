#pragma once

#include <QString>

namespace tftp {

// Why the read server would answer a request for the file at path with "File is not found!",
// or empty when it serves it. The rule is the server's own: a name at the folder level that is
// not hidden (FolderLevelName), of a regular file that is no symbolic link. Checked when the
// user picks the image, so that a chosen image never fails silently.
QString WhyNotServed(const QString& path);

}  // namespace tftp
