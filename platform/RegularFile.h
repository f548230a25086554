#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "platform/FileDescriptor.h"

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

// The largest file read: far above any lease list or Main.ini a technician keeps, far below what
// would exhaust memory or hold the window up.
inline constexpr qint64 kMaxRegularFileSize = qint64(64) << 20;

// Reads a regular file whole; a larger one is refused. A symbolic link is followed under the
// same rule as for a save.
FileRead ReadRegularFile(const QString& path);

// Replaces a regular file whole: written to a temporary file beside it, synced and renamed
// over it, so the old file stays whole until the new one is. The new file keeps the old one's
// mode, and its owner and group wherever this process may give them (one run as root must not
// leave the user a file they cannot replace); a new file made by root belongs to the folder's
// owner. Every step after resolving the path goes through one descriptor of its folder, so a
// folder swapped for a link meanwhile cannot send the write elsewhere. A symbolic link is followed
// one step, so it keeps pointing at the file, and only a link of the user who runs us to a file
// of theirs: a link to a link, another user's link, and a link to another user's file are refused.
// A file that may not be written (read-only, immutable) is left as it was. Returns "" on success,
// else the reason.
QString ReplaceRegularFile(const QString& path, const QByteArray& bytes);

// Appends `bytes` to the end of a regular file in one write, or creates the file with
// `headerWhenNew` followed by `bytes` when there is none (or it is empty). Nothing is ever
// truncated or rewritten, so lines that several processes append each stay whole. The same rules
// as for a replace apply to links, to what is not a regular file and to the owner of a new file
// made by root. Returns "" on success, else the reason.
QString AppendRegularFile(const QString& path, const QByteArray& bytes,
                          const QByteArray& headerWhenNew = {});

// `folder` made absolute with its symbolic links resolved, one component at a time and only as
// far as a run as root may follow them: a link is followed only when root or this user owns it
// (another user could turn it at root's files), and a link met inside a followed link's target
// is a further step, refused like a link to a link. "" and errno on failure; for a link not
// followed, errno is ELOOP and *why says which link.
QByteArray ResolveFolderLinks(const QString& folder, QString* why = nullptr,
                              bool insideLink = false);

// Opens `folder` (absolute, as ResolveFolderLinks gives it) as an O_PATH descriptor, one component
// at a time and following no symbolic link on the way: a folder swapped for a link since the path
// was resolved fails with ELOOP rather than lead elsewhere. Not open, with errno, on failure.
FileDescriptor OpenFolderWithoutLinks(const QByteArray& folder);

// The two steps of settling a file in a folder held open (by OpenFolderWithoutLinks), so that
// a folder swapped for a link meanwhile changes nothing: `name` written as a new regular file,
// as ReplaceRegularFile writes one, unless something of that name is there already; and the
// owner's write permission added, through the descriptor of the very file checked to be a
// regular file of this user's. `path` names it in the reasons. Return "" or the reason.
QString CreateRegularFileIn(int folder, const QByteArray& name, const QByteArray& bytes,
                            const QString& path);
QString MakeWritableByOwnerIn(int folder, const QByteArray& name, const QString& path);

// Tests only: called between the steps of opening a file, so that a test can change the folder
// at the worst moment, as a racing attacker would.
enum class OpenStep {
    TargetResolved,  // the path is resolved, nothing opened yet
    TargetChecked,   // what is there has been looked at, not yet opened
};
void SetOpenStepHookForTests(std::function<void(OpenStep)> hook);

}  // namespace platform
