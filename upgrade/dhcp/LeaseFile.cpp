#include "upgrade/dhcp/LeaseFile.h"

#include <QFileInfo>

#include "platform/RegularFile.h"
#include "upgrade/dhcp/LeaseRows.h"

namespace {

constexpr char kFieldEnd = '$';

}  // namespace

QByteArray LeaseText(const LeaseRows& leases) {
    QByteArray text;
    for (int row = 0; row < leases.RowCount(); ++row) {
        text += leases.CellText(row, LeaseRows::kIpAddressColumn).toLocal8Bit();
        text += kFieldEnd;
        text += leases.CellText(row, LeaseRows::kMacAddressColumn).toLocal8Bit();
        text += kFieldEnd;
    }
    return text;
}

void ParseLeaseText(const QByteArray& text, LeaseRows& leases) {
    leases.DeleteAllRows();
    int row = 0;
    bool macField = false;
    qsizetype fieldStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != kFieldEnd) continue;
        const QString field = QString::fromLocal8Bit(text.mid(fieldStart, i - fieldStart));
        if (!macField) {
            leases.InsertRow(row, field);
        } else {
            leases.SetCellText(row, LeaseRows::kMacAddressColumn, field);
            ++row;
        }
        macField = !macField;
        fieldStart = i + 1;
    }
    // Bytes after the last "$" are no field.
}

LeaseFileResult LoadLeases(LeaseRows& leases, const QString& path) {
    const auto tooLarge = [&](qint64 bytes) {
        return LeaseFileResult{
            false,
            QStringLiteral("cannot load \"%1\": it is %2 bytes long, larger than the %3 bytes "
                           "(%4 MiB) a lease file holds")
                .arg(path)
                .arg(bytes)
                .arg(kMaxLeaseFileBytes)
                .arg(kMaxLeaseFileBytes >> 20)};
    };
    // Refused before it is read: a file of tens of MiB would be read whole first.
    if (const QFileInfo info(path); info.isFile() && info.size() > kMaxLeaseFileBytes)
        return tooLarge(info.size());
    const platform::FileRead file = platform::ReadRegularFile(path);
    if (!file.ok) return {false, file.reason, file.missing};
    if (file.bytes.size() > kMaxLeaseFileBytes) return tooLarge(file.bytes.size());
    // Each row is two fields; an IP field without its MAC field still makes a row.
    if (const qsizetype rows = (file.bytes.count(kFieldEnd) + 1) / 2; rows > kMaxLeaseRows)
        return {false, QStringLiteral("cannot load \"%1\": it holds %2 leases, and a lease file "
                                      "holds at most %3")
                           .arg(path)
                           .arg(rows)
                           .arg(kMaxLeaseRows)};
    ParseLeaseText(file.bytes, leases);
    return {};
}

LeaseFileResult SaveLeases(const LeaseRows& leases, const QString& path) {
    // What could not be loaded again is not written over a file that can.
    const QByteArray text = LeaseText(leases);
    if (leases.RowCount() > kMaxLeaseRows || text.size() > kMaxLeaseFileBytes)
        return {false, QStringLiteral("not saved to \"%1\": %2 leases in %3 bytes are more than a "
                                      "lease file holds (%4 leases, %5 MiB)")
                           .arg(path)
                           .arg(leases.RowCount())
                           .arg(text.size())
                           .arg(kMaxLeaseRows)
                           .arg(kMaxLeaseFileBytes >> 20)};
    const QString refused = platform::ReplaceRegularFile(path, text);
    return {refused.isEmpty(), refused};
}
