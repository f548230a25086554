#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "upgrade/history/ImageFingerprint.h"

// The upgrade history: one CSV line for each transfer that completed or failed, from the window
// and from every tessaly-cli command, kept in history.csv in the state folder. Lines are only
// ever appended, so the file is a record of what was sent to which module.
namespace upgrade_history {

inline constexpr char kHistoryFileName[] = "history.csv";

struct TransferRecord {
    QDateTime ended;  // local time
    // The module, where it is known (device mode, a lease, a fleet's search).
    QString moduleName;
    QString moduleMac;
    QString moduleAddress;
    QString client;  // the address the image went to
    ImageFingerprint image;
    QString result;  // "completed", or why the transfer failed
    qint64 bytes = 0;
    double seconds = 0;
};

// The state folder's history.csv.
QString HistoryFilePath();

QByteArray HistoryHeader();
// One line, ended by "\n": a module's name comes off the network, so a control character in it
// becomes a space and a formula is guarded, as on the clipboard.
QByteArray HistoryLine(const TransferRecord& record);

// Appends the record, with the header when the file is new; makes the folder when it is
// missing. Returns "" on success, else the reason.
QString AppendToHistory(const TransferRecord& record, const QString& path = HistoryFilePath());

// The lines of a history file as a JSON array of objects named by its header; the sizes and
// times are numbers.
QByteArray HistoryAsJson(const QByteArray& csv);

// "2026-12-13T10:15:02+01:00"
QString LocalTimeWithOffset(const QDateTime& time);

}  // namespace upgrade_history
