#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Files that hold the user's data (the lease file, Main.ini) are only ever regular files.
// Nothing here waits on what it opens: a FIFO would hold an open until a writer or reader
// came, and a device such as /dev/zero never ends; both are refused with the reason.

struct FileRead {
    bool ok = false;
    bool missing = false;  // nothing at the path: not an error for a store that starts empty
    QByteArray bytes;
    QString reason;  // why not, naming the path
};

// Reads a regular file whole.
FileRead ReadRegularFile(const QString& path);

// Replaces a regular file whole: written to a temporary file beside it, synced and renamed
// over it, so the old file stays whole until the new one is. The new file keeps the old one's
// mode, and its owner and group wherever this process may give them (one run as root must not
// leave the user a file they cannot replace). A symbolic link is followed, so it keeps pointing
// at the file; a link that another user planted is not followed to someone else's file. A
// file that may not be written (read-only, immutable) is left as it was. Returns "" on
// success, else the reason.
QString ReplaceRegularFile(const QString& path, const QByteArray& bytes);

}  // namespace platform
