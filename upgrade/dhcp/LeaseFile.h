#pragma once

#include <QByteArray>
#include <QString>

class LeaseTable;

// The lease file: one run of text, fields each ended by "$", alternately a lease's IP address
// ("%d.%d.%d.%d") and its MAC address ("%.2X-%.2X-%.2X-%.2X-%.2X-%.2X"), in table order. No
// header, no line breaks.

inline constexpr char kLeaseFileName[] = "dhcp.dat";  // the window and serve: in the state folder
inline constexpr char kLeaseSaveFailedMessage[] =
    "Failed to save DHCP server MAC to IP address mapping data!";

// No pool needs more rows than a /16 holds; 65,536 rows of the longest form
// ("255.255.255.255$AA-BB-CC-DD-EE-FF$", 34 bytes) take 2.1 MiB. A larger file is no lease file.
inline constexpr int kMaxLeaseRows = 65536;
inline constexpr qint64 kMaxLeaseFileBytes = qint64(4) << 20;

struct LeaseFileResult {
    bool ok = true;
    QString reason;        // why not, for the user or the log
    bool missing = false;  // loading found no file at all: an empty list, not an error
    int leftOut = 0;       // rows of a loaded file that are no lease (an edited file): dropped
};

// Replaces the table's leases with the file's; a row whose fields are not an IPv4 address and
// a MAC address is left out. A file that cannot be opened or read, anything but
// a regular file (a FIFO, a device, a folder), and a file over kMaxLeaseFileBytes or
// kMaxLeaseRows leave the list as it was, and the result says why; the open never waits.
LeaseFileResult LoadLeases(LeaseTable& leases,
                           const QString& path = QString::fromLatin1(kLeaseFileName));

// Writes the list to a temporary file beside the lease file, syncs it and renames it over the
// lease file, so that the old file stays whole until the new one is; its owner, group and mode
// are kept. A lease file that cannot be written (read-only, immutable, not a regular file, in a
// folder that is missing or not writable) is left as it was and the result says why; so is
// the file when the list is larger than LoadLeases takes.
LeaseFileResult SaveLeases(const LeaseTable& leases,
                           const QString& path = QString::fromLatin1(kLeaseFileName));

// The text form, apart from the file.
QByteArray LeaseText(const LeaseTable& leases);
// Returns how many rows were left out.
int ParseLeaseText(const QByteArray& text, LeaseTable& leases);
