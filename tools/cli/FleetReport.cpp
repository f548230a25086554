/*
 * Turns module outcomes into either an aligned text table for a person or an indented JSON array.
 * The table sizes each column to its widest cell, heading included, and passes names and results
 * through PrintableText for the terminal. The JSON writes the values unchanged except for seconds,
 * which are rounded to milliseconds, and it repeats the image's name and SHA-256 in every entry.
 */
#include "tools/cli/FleetReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/PrintableText.h"
#include "upgrade/history/UpgradeHistory.h"

namespace cli {

QByteArray FormatFleetTable(const QList<ModuleOutcome>& outcomes) {
    constexpr int kColumns = 6;
    QList<std::array<QString, kColumns>> lines;
    lines.push_back({"Module", "MAC", "Address", "Result", "Bytes", "Seconds"});
    for (const ModuleOutcome& o : outcomes)
        lines.push_back({platform::PrintableText(o.module, platform::TextFor::Terminal), o.mac,
                         o.address, platform::PrintableText(o.result, platform::TextFor::Terminal),
                         QString::number(o.bytes), QString::number(o.seconds, 'f', 2)});
    // Each width starts at zero and grows to the widest cell in its column.
    std::array<qsizetype, kColumns> widths{};
    for (const auto& cells : lines)
        for (int i = 0; i < kColumns; ++i) widths[i] = std::max(widths[i], cells[i].size());
    QString out;
    for (const auto& cells : lines) {
        QString line;
        for (int i = 0; i < kColumns; ++i) {
            // Text aligns left, figures (bytes, seconds) right.
            line += i >= 4 ? cells[i].rightJustified(widths[i]) : cells[i].leftJustified(widths[i]);
            if (i + 1 < kColumns) line += QLatin1String("  ");
        }
        out += line + QLatin1Char('\n');
    }
    return out.toUtf8();
}

QByteArray FormatFleetReport(const QList<ModuleOutcome>& outcomes, const ImageFingerprint& image) {
    QJsonArray modules;
    for (const ModuleOutcome& o : outcomes) {
        QJsonObject module;
        module["module"] = o.module;
        module["mac"] = o.mac;
        module["address"] = o.address;
        module["result"] = o.result;
        module["bytes"] = static_cast<qint64>(o.bytes);
        // Milliseconds are what the clock gives; more digits would only be noise.
        module["seconds"] = std::round(o.seconds * 1000) / 1000;
        // A module whose request never went out, such as a missing one, gets null.
        module["started"] = o.started.isValid()
                                ? QJsonValue(upgrade_history::LocalTimeWithOffset(o.started))
                                : QJsonValue();
        module["image"] = image.name;
        module["sha256"] = image.sha256;
        modules.append(module);
    }
    return QJsonDocument(modules).toJson(QJsonDocument::Indented);
}

}  // namespace cli
