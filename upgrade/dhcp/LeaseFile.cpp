#include "upgrade/dhcp/LeaseFile.h"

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
    const platform::FileRead file = platform::ReadRegularFile(path);
    if (!file.ok) return {false, file.reason, file.missing};
    ParseLeaseText(file.bytes, leases);
    return {};
}

LeaseFileResult SaveLeases(const LeaseRows& leases, const QString& path) {
    const QString refused = platform::ReplaceRegularFile(path, LeaseText(leases));
    return {refused.isEmpty(), refused};
}
