/*
 * Writes the found modules in one of three forms, all driven by the kColumns list: its order sets
 * the column order, its headings fill the table and CSV header, and its keys name the JSON fields.
 * Table and CSV pass every cell through PrintableText for their medium. JSON writes number, port
 * and DHCP as typed values and every other column as a string.
 */
#include "tools/cli/DeviceListFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>

#include "platform/PrintableText.h"

namespace cli {
namespace {

using discovery::DeviceColumn;
using discovery::DeviceRowTexts;

// The table's columns, left to right, with their headings (column 0 is the check box only).
struct Column {
    DeviceColumn column;
    const char* heading;
    const char* jsonKey;
};
constexpr Column kColumns[] = {
    {discovery::kColumnNumber, "NO.", "no"},
    {discovery::kColumnName, "Device Name", "name"},
    {discovery::kColumnMac, "MAC Address", "mac"},
    {discovery::kColumnDhcp, "DHCP", "dhcp"},
    {discovery::kColumnIp, "IP", "ip"},
    {discovery::kColumnPort, "Port", "port"},
    {discovery::kColumnMode, "Mode", "mode"},
    {discovery::kColumnStatus, "Status", "status"},
};

QByteArray Table(const QList<DeviceRowTexts>& rows) {
    QList<QStringList> lines;
    QStringList heading;
    for (const Column& c : kColumns) heading << QString::fromLatin1(c.heading);
    lines << heading;
    for (const DeviceRowTexts& row : rows) {
        QStringList cells;
        for (const Column& c : kColumns)
            cells << platform::PrintableText(row.Column(c.column), platform::TextFor::Terminal);
        lines << cells;
    }
    // Each width is the length of the longest cell in that column, heading included, counted in
    // QString units after PrintableText.
    std::vector<qsizetype> widths(std::size(kColumns), 0);
    for (const QStringList& cells : lines)
        for (std::size_t i = 0; i < widths.size(); ++i)
            widths[i] = std::max(widths[i], cells[static_cast<qsizetype>(i)].size());

    QString out;
    for (const QStringList& cells : lines) {
        QString line;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const QString& cell = cells[static_cast<qsizetype>(i)];
            // Every column but the last is padded to its width plus two; the last is not padded,
            // so lines carry no trailing blanks. For example, "Port" (4 wide) over "69" makes that
            // column 6 wide.
            line += i + 1 < widths.size() ? cell.leftJustified(widths[i] + 2) : cell;
        }
        out += line + QLatin1Char('\n');
    }
    return out.toUtf8();
}

QByteArray Csv(const QList<DeviceRowTexts>& rows) {
    QStringList lines;
    QStringList heading;
    for (const Column& c : kColumns)
        heading << platform::PrintableText(QString::fromLatin1(c.heading),
                                           platform::TextFor::CsvField);
    lines << heading.join(QLatin1Char(','));
    for (const DeviceRowTexts& row : rows) {
        QStringList cells;
        for (const Column& c : kColumns)
            cells << platform::PrintableText(row.Column(c.column), platform::TextFor::CsvField);
        lines << cells.join(QLatin1Char(','));
    }
    // The lines are joined and one final newline is added, so an empty list still prints the
    // header line.
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

QByteArray Json(const QList<DeviceRowTexts>& rows) {
    // A script tests an empty result as "[]", the way jq and Python write it.
    if (rows.isEmpty()) return QByteArrayLiteral("[]\n");
    QJsonArray modules;
    for (const DeviceRowTexts& row : rows) {
        QJsonObject module;
        for (const Column& c : kColumns) {
            const QString key = QString::fromLatin1(c.jsonKey);
            // The number is converted back to an int, and toInt gives 0 for text that is not a
            // number. Port and DHCP come from their own typed fields rather than the displayed
            // text.
            if (c.column == discovery::kColumnNumber)
                module[key] = row.number.toInt();
            else if (c.column == discovery::kColumnPort)
                module[key] = row.portValue;
            else if (c.column == discovery::kColumnDhcp)
                module[key] = row.dhcpEnabled;
            else
                module[key] = row.Column(c.column);
        }
        modules.append(module);
    }
    return QJsonDocument(modules).toJson(QJsonDocument::Indented);
}

}  // namespace

QByteArray FormatDeviceList(const QList<DeviceRowTexts>& rows, OutputFormat format) {
    switch (format) {
        case OutputFormat::Table:
            return Table(rows);
        case OutputFormat::Csv:
            return Csv(rows);
        case OutputFormat::Json:
            return Json(rows);
    }
    // Reached only for a value outside the enum, and it gives empty output.
    return {};
}

}  // namespace cli
