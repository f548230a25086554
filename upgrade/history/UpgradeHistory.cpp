/*
 * Writes transfer records as CSV lines under a fixed header and reads a history file back as JSON.
 * HistoryLine passes every cell through PrintableText before joining them with commas, and
 * AppendToHistory makes the folder and appends, handing over the header for a new file.
 * HistoryAsJson splits lines with its own quote-aware splitter and names each field after the
 * file's first line, so it follows whatever columns that file has.
 */
#include "upgrade/history/UpgradeHistory.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cmath>

#include "platform/PrintableText.h"
#include "platform/RegularFile.h"
#include "platform/SettingsFolder.h"
#include "platform/StateFolder.h"

namespace upgrade_history {
namespace {

// Must stay in the order of HistoryLine's cells: 11 names for 11 cells.
const char* const kColumns[] = {"time", "module", "mac",    "address", "client", "image",
                                "size", "sha256", "result", "bytes",   "seconds"};

// The fields of one line; a quoted field may hold commas and doubled quotes.
QStringList SplitCsvLine(const QString& line) {
    // Example: the line a,"b,""c""",d gives three fields: a, then b,"c" with its comma and quotes,
    // then d.
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        if (quoted && ch == QLatin1Char('"')) {
            // Inside quotes, a doubled quote is one literal quote, and a lone quote ends the
            // quoting.
            if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"'))
                field += line[++i];
            else
                quoted = false;
        } else if (ch == QLatin1Char('"') && !quoted) {
            quoted = true;
        } else if (ch == QLatin1Char(',') && !quoted) {
            fields << field;
            field.clear();
        } else {
            field += ch;
        }
    }
    // Pushed after the loop, so every line gives at least one field and a trailing comma gives an
    // empty last field.
    fields << field;
    return fields;
}

}  // namespace

QString HistoryFilePath() {
    return platform::StateFolder() + QLatin1Char('/') + QLatin1String(kHistoryFileName);
}

QString LocalTimeWithOffset(const QDateTime& time) {
    // offsetFromUtc is in seconds: 3600 gives +01:00, and -16200 gives 270 minutes, so -04:30.
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral("%1%2:%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray HistoryHeader() {
    QStringList names;
    for (const char* name : kColumns) names << QString::fromLatin1(name);
    // Ends with "\n" like every line, so the first record starts on a line of its own.
    return (names.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8();
}

QByteArray HistoryLine(const TransferRecord& r) {
    // A record whose image could not be read leaves size empty rather than 0; bytes and seconds
    // are always numbers, seconds with three decimals.
    const QStringList cells = {LocalTimeWithOffset(r.ended),
                               r.moduleName,
                               r.moduleMac,
                               r.moduleAddress,
                               r.client,
                               r.image.name,
                               r.image.ok() ? QString::number(r.image.size) : QString(),
                               r.image.sha256,
                               r.result,
                               QString::number(r.bytes),
                               QString::number(r.seconds, 'f', 3)};
    QStringList fields;
    for (const QString& cell : cells)
        fields << platform::PrintableText(cell, platform::TextFor::OneLineCsvField);
    return (fields.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8();
}

QString AppendToHistory(const TransferRecord& record, const QString& path) {
    // Made with mode 0700 when missing; its result is not looked at, and only the append's string
    // is returned.
    platform::MakeFolders(QFileInfo(path).absolutePath(), 0700);
    return platform::AppendRegularFile(path, HistoryLine(record), HistoryHeader());
}

QByteArray HistoryAsJson(const QByteArray& csv) {
    // SkipEmptyParts drops blank lines, including the empty piece after the final newline.
    QStringList lines = QString::fromUtf8(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first line is the header; an empty text gives no names, so every record is an empty
    // object.
    const QStringList names = lines.isEmpty() ? QStringList() : SplitCsvLine(lines.takeFirst());
    QJsonArray records;
    for (const QString& line : lines) {
        const QStringList fields = SplitCsvLine(line);
        QJsonObject record;
        // Fields are named by the header: a short line gets empty strings for the missing names,
        // and fields past the header are dropped.
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString value = i < fields.size() ? fields[i] : QString();
            const QString& name = names[i];
            bool number = false;
            // size and bytes become JSON integers when they parse and otherwise stay text, as the
            // empty size of an unread image does.
            if (name == QLatin1String("size") || name == QLatin1String("bytes")) {
                const qint64 n = value.toLongLong(&number);
                record[name] = number ? QJsonValue(n) : QJsonValue(value);
            } else if (name == QLatin1String("seconds")) {
                const double d = value.toDouble(&number);
                record[name] = number ? QJsonValue(d) : QJsonValue(value);
            } else {
                record[name] = value;
            }
        }
        records.append(record);
    }
    // A text with no records gives "[]\n".
    if (records.isEmpty()) return QByteArrayLiteral("[]\n");
    return QJsonDocument(records).toJson(QJsonDocument::Indented);
}

}  // namespace upgrade_history
