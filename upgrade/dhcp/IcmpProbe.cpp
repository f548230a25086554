#include "upgrade/dhcp/IcmpProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/FileDescriptor.h"
#include "platform/PrivilegedSockets.h"

namespace {

constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;
constexpr int kIcmpHeaderSize = 8;
constexpr char kEchoData[12] = "Data Buffer";  // with its terminating zero: 12 bytes

uint16_t InternetChecksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (length % 2) sum += static_cast<uint32_t>(data[length - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

using platform::FileDescriptor;

// An unprivileged ICMP datagram socket where net.ipv4.ping_group_range allows it, else a raw one.
int OpenEchoSocket(bool* raw, QString* error) {
    *raw = false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        *raw = true;
    }
    if (fd < 0 && platform::HelperMayOpenIcmp(errno)) {
        platform::HelperSocket helped =
            platform::OpenThroughHelper(platform::ServerSocket::IcmpEcho);
        if (helped.fd.get() < 0) *error = QStringLiteral("ICMP echo: %1").arg(helped.reason);
        return helped.fd.Release();
    }
    if (fd < 0)
        *error = QStringLiteral("ICMP echo: %1 (needs CAP_NET_RAW, or net.ipv4.ping_group_range)")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return fd;
}

}  // namespace

QString UncheckedAddressesMessage(const QString& probeError) {
    return QStringLiteral("addresses are handed out without the ping check: %1").arg(probeError);
}

QString IcmpProbe::Unavailable() {
    bool raw = false;
    QString error;
    FileDescriptor socket(OpenEchoSocket(&raw, &error));
    return error;
}

bool IcmpProbe::IsAddressInUse(uint32_t address) {
    m_lastError.clear();
    bool raw = false;
    const int fd = OpenEchoSocket(&raw, &m_lastError);
    if (fd < 0) return false;
    FileDescriptor socket(fd);

    // A datagram socket gets its identifier from the kernel (its local port) and sees only its
    // own replies; on a raw socket we pick one and filter.
    const uint16_t identifier = static_cast<uint16_t>(::getpid());
    const uint16_t sequence = ++m_sequence;
    std::array<uint8_t, kIcmpHeaderSize + sizeof kEchoData> request{};
    request[0] = kEchoRequest;
    request[4] = static_cast<uint8_t>(identifier >> 8);
    request[5] = static_cast<uint8_t>(identifier);
    request[6] = static_cast<uint8_t>(sequence >> 8);
    request[7] = static_cast<uint8_t>(sequence);
    std::memcpy(request.data() + kIcmpHeaderSize, kEchoData, sizeof kEchoData);
    const uint16_t checksum = InternetChecksum(request.data(), request.size());
    request[2] = static_cast<uint8_t>(checksum >> 8);
    request[3] = static_cast<uint8_t>(checksum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    if (::sendto(socket.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to) < 0) {
        m_lastError =
            QStringLiteral("ICMP echo: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;  // nothing went out, so nothing can answer
    }

    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        const int remaining = m_timeoutMs - static_cast<int>(elapsed.elapsed());
        if (remaining <= 0) return false;
        pollfd p{socket.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, remaining);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;

        std::array<uint8_t, 1500> reply{};
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(socket.get(), reply.data(), reply.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) continue;
        if (from.sin_addr.s_addr != to.sin_addr.s_addr) continue;
        size_t offset = 0;
        if (raw) {
            if (n < 20) continue;
            offset = static_cast<size_t>(reply[0] & 0x0F) * 4;  // skip the IP header
        }
        if (static_cast<size_t>(n) < offset + kIcmpHeaderSize) continue;
        const uint8_t* icmp = reply.data() + offset;
        if (icmp[0] != kEchoReply) continue;
        if (raw && (icmp[4] << 8 | icmp[5]) != identifier) continue;
        if ((icmp[6] << 8 | icmp[7]) != sequence) continue;
        return true;
    }
}
