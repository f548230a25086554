/*
 * Turns a LeaseTable into the lease file's text and back, and loads and saves that text through
 * the platform's regular-file helpers. LoadLeases checks the file's size before and after reading,
 * and counts its rows, before ParseLeaseText clears the table, so a refused file leaves the table
 * as it was. SaveLeases builds the text first and does not write what LoadLeases would refuse.
 * ParseLeaseText takes fields two by two and counts the pairs that do not parse instead of failing
 * on them.
 */
#include "upgrade/dhcp/LeaseFile.h"

#include <QFileInfo>

#include "platform/RegularFile.h"
#include "upgrade/dhcp/LeaseTable.h"

namespace {

// Ends every field, the MAC's as well as the address's, so well-formed text ends with this
// character.
constexpr char kFieldEnd = '$';

}  // namespace

QByteArray LeaseText(const LeaseTable& leases) {
    QByteArray text;
    text.reserve(leases.Count() * 34);
    for (const Lease& lease : leases.All()) {
        text += platform::FormatIPv4(lease.address).toLatin1();
        text += kFieldEnd;
        text += platform::FormatMac(lease.mac).toLatin1();
        text += kFieldEnd;
    }
    return text;
}

int ParseLeaseText(const QByteArray& text, LeaseTable& leases) {
    // Cleared first, so afterwards the table holds only what this text yields, even when every row
    // is left out.
    leases.Clear();
    int leftOut = 0;
    QList<QByteArray> fields = text.split(kFieldEnd);
    fields.removeLast();  // bytes after the last "$" are no field
    // Field i is the address and field i + 1 its MAC; an odd last field has no MAC and counts as
    // one row left out.
    for (qsizetype i = 0; i < fields.size(); i += 2) {
        uint32_t address = 0;
        const bool isAddress = platform::ParseIPv4(QString::fromLocal8Bit(fields[i]), &address);
        const auto mac = i + 1 < fields.size()
                             ? platform::ParseMac(QString::fromLocal8Bit(fields[i + 1]))
                             : std::nullopt;
        if (isAddress && mac)
            leases.Append({.address = address, .mac = *mac});
        else
            ++leftOut;
    }
    return leftOut;
}

LeaseFileResult LoadLeases(LeaseTable& leases, const QString& path) {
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
    // A missing file is passed on as missing, which the result's own field marks as an empty list
    // rather than an error.
    if (!file.ok) return {false, file.reason, file.missing};
    // Checked again after the read: the first check runs only when the path was a regular file at
    // that moment, and the file may have grown since.
    if (file.bytes.size() > kMaxLeaseFileBytes) return tooLarge(file.bytes.size());
    // Each row is two fields; an IP field without its MAC field still makes a row.
    if (const qsizetype rows = (file.bytes.count(kFieldEnd) + 1) / 2; rows > kMaxLeaseRows)
        return {false, QStringLiteral("cannot load \"%1\": it holds %2 leases, and a lease file "
                                      "holds at most %3")
                           .arg(path)
                           .arg(rows)
                           .arg(kMaxLeaseRows)};
    // Only here is the table touched; every refusal above returns before ParseLeaseText clears it.
    LeaseFileResult loaded;
    loaded.leftOut = ParseLeaseText(file.bytes, leases);
    return loaded;
}

LeaseFileResult SaveLeases(const LeaseTable& leases, const QString& path) {
    // What could not be loaded again is not written over a file that can.
    const QByteArray text = LeaseText(leases);
    // The limits are the ones LoadLeases checks; n rows give 2n "$" and so n counted rows on load.
    if (leases.Count() > kMaxLeaseRows || text.size() > kMaxLeaseFileBytes)
        return {false, QStringLiteral("not saved to \"%1\": %2 leases in %3 bytes are more than a "
                                      "lease file holds (%4 leases, %5 MiB)")
                           .arg(path)
                           .arg(leases.Count())
                           .arg(text.size())
                           .arg(kMaxLeaseRows)
                           .arg(kMaxLeaseFileBytes >> 20)};
    // An empty string means the file was replaced; any other string is the reason, returned with
    // ok false.
    const QString refused = platform::ReplaceRegularFile(path, text);
    return {refused.isEmpty(), refused};
}
