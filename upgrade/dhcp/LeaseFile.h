#pragma once

#include <QByteArray>
#include <QString>

class LeaseRows;

// The lease file: one run of text, fields each ended by "$", alternately a row's IP address
// and its MAC address, in row order, in the local 8-bit encoding. No header, no line breaks.

inline constexpr char kLeaseFileName[] = "dhcp.dat";  // the window and serve: in the state folder
inline constexpr char kLeaseSaveFailedMessage[] =
    "Failed to save DHCP server MAC to IP address mapping data!";

struct LeaseFileResult {
    bool ok = true;
    QString reason;  // why not, for the user or the log
    bool missing = false;  // loading found no file at all: an empty list, not an error
};

// Replaces the list's rows with the file's, the whole file however long. A file that cannot be
// opened or read, and anything but a regular file (a FIFO, a device, a folder), leaves the list
// as it was; the open never waits.
LeaseFileResult LoadLeases(LeaseRows& leases,
                           const QString& path = QString::fromLatin1(kLeaseFileName));

// Writes the list to a temporary file beside the lease file, syncs it and renames it over the
// lease file, so that the old file stays whole until the new one is; its owner, group and mode
// are kept. A lease file that cannot be written (read-only, immutable, not a regular file, in a
// folder that is missing or not writable) is left as it was and the result says why.
LeaseFileResult SaveLeases(const LeaseRows& leases,
                           const QString& path = QString::fromLatin1(kLeaseFileName));

// The text form, apart from the file.
QByteArray LeaseText(const LeaseRows& leases);
void ParseLeaseText(const QByteArray& text, LeaseRows& leases);
