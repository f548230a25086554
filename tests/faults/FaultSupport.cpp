/*
 * Builds the length-prefixed datagram files that fault-udp-flood reads, writes test files, and
 * reads process and kernel figures from mallinfo2 and /proc; each figure is -1 where it cannot be
 * had.
 */
#include "tests/faults/FaultSupport.h"

#include <malloc.h>

#include <QFile>

namespace faults {

QByteArray FloodFile(const QList<QByteArray>& datagrams) {
    QByteArray file;
    for (const QByteArray& d : datagrams) {
        // High byte first, then low: a 300-byte datagram gets 0x01 0x2C. Only the low 16 bits of
        // the size are kept.
        file += char(uint8_t(d.size() >> 8));
        file += char(uint8_t(d.size()));
        file += d;
    }
    return file;
}

QString WriteFile(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QString path = folder + u'/' + name;
    QFile file(path);
    // A file that fails to open gets nothing written, but its path is still returned.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
    return path;
}

int64_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return -1;
#else
    const struct mallinfo2 info = mallinfo2();
    // Arena bytes in use plus bytes in separately mmapped blocks.
    return int64_t(info.uordblks + info.hblkhd);
#endif
}

int64_t UdpReceiveBufferDrops() {
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> lines = snmp.readAll().split('\n');
    // The kernel writes a "Udp:" line of names followed by a "Udp:" line of values. The first such
    // pair answers, found or not.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("Udp:") || !lines[i + 1].startsWith("Udp:")) continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const qsizetype at = names.indexOf("RcvbufErrors");
        return at >= 0 && at < values.size() ? values[at].toLongLong() : -1;
    }
    return -1;
}

int64_t ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // "VmRSS:" is six characters; the rest, such as "   1234 kB", is trimmed and its first
        // field read.
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

}  // namespace faults
