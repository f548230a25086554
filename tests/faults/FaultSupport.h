#pragma once

// Helpers of the fault tests: datagram files for fault-udp-flood, figures of the process.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace faults {

// Records of a 16-bit big-endian length and the datagram, as fault-udp-flood reads them.
QByteArray FloodFile(const QList<QByteArray>& datagrams);

// Writes `bytes` to a file in `folder` and returns its path.
QString WriteFile(const QString& folder, const QString& name, const QByteArray& bytes);

// Heap bytes in use (malloc's own count), or -1 under AddressSanitizer, whose allocator keeps
// freed blocks in quarantine and would make every figure grow.
int64_t HeapInUse();

// UDP datagrams the kernel dropped for want of receive buffer in this network namespace
// (RcvbufErrors of /proc/net/snmp), or -1.
int64_t UdpReceiveBufferDrops();

// The process's resident set in kB (VmRSS).
int64_t ResidentKb();

}  // namespace faults
