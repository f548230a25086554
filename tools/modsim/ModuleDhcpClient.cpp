#include "tools/modsim/ModuleDhcpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint16_t kServerPort = 67;
constexpr uint16_t kClientPort = 68;
constexpr int kMinimumLength = 300;  // RFC 951's size; some servers drop shorter requests
constexpr int kFileOffset = 108;
constexpr int kFileSize = 128;
constexpr int kCookieOffset = 236;
constexpr int kOptionsOffset = 240;
constexpr uint8_t kCookie[] = {99, 130, 83, 99};

enum : uint8_t {
    kOptPad = 0,
    kOptMask = 1,
    kOptRouter = 3,
    kOptDns = 6,
    kOptRequestedAddress = 50,
    kOptLeaseTime = 51,
    kOptMessageType = 53,
    kOptServerId = 54,
    kOptEnd = 255,
};
enum : uint8_t { kDiscover = 1, kOffer = 2, kRequest = 3, kAck = 5, kNak = 6 };

uint32_t U32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void PutU32(QByteArray& b, int offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<char>(v >> (24 - 8 * i));
}

struct Reply {
    int messageType = 0;  // 0: BOOTP reply without option 53
    DhcpBootResult fields;
};

// Reads an answer to our xid; false when the datagram is not one.
bool ParseReply(const uint8_t* p, int length, uint32_t xid, Reply* reply) {
    if (length < kOptionsOffset || p[0] != 2 || U32(p + 4) != xid) return false;
    if (std::memcmp(p + kCookieOffset, kCookie, 4) != 0) return false;
    DhcpBootResult& f = reply->fields;
    f.address = U32(p + 16);
    f.bootServer = U32(p + 20);
    const char* file = reinterpret_cast<const char*>(p + kFileOffset);
    f.bootFile = QByteArray(file, static_cast<int>(strnlen(file, kFileSize)));
    for (int i = kOptionsOffset; i < length;) {
        const uint8_t code = p[i];
        if (code == kOptEnd) break;
        if (code == kOptPad) {
            ++i;
            continue;
        }
        if (i + 1 >= length) break;
        const int size = p[i + 1];
        const uint8_t* value = p + i + 2;
        if (i + 2 + size > length) break;
        if (code == kOptMessageType && size == 1) reply->messageType = value[0];
        if (size == 4) {
            if (code == kOptServerId) f.serverId = U32(value);
            if (code == kOptMask) f.mask = U32(value);
            if (code == kOptRouter) f.router = U32(value);
            if (code == kOptDns) f.dns = U32(value);
            if (code == kOptLeaseTime) f.leaseSeconds = U32(value);
        }
        i += 2 + size;
    }
    return true;
}

}  // namespace

QByteArray BuildBootRequest(uint32_t xid, const platform::MacAddress& mac, int messageType,
                            uint32_t requestedAddress, uint32_t serverId) {
    QByteArray b(kMinimumLength, '\0');
    b[0] = 1;  // BOOTREQUEST
    b[1] = 1;  // Ethernet
    b[2] = 6;
    PutU32(b, 4, xid);
    b[10] = static_cast<char>(0x80);  // answer by broadcast: we have no address yet
    std::memcpy(b.data() + 28, mac.data(), 6);
    std::memcpy(b.data() + kCookieOffset, kCookie, 4);
    int i = kOptionsOffset;
    if (messageType > 0) {
        b[i++] = static_cast<char>(kOptMessageType);
        b[i++] = 1;
        b[i++] = static_cast<char>(messageType);
    }
    if (requestedAddress) {
        b[i++] = static_cast<char>(kOptRequestedAddress);
        b[i++] = 4;
        PutU32(b, i, requestedAddress);
        i += 4;
    }
    if (serverId) {
        b[i++] = static_cast<char>(kOptServerId);
        b[i++] = 4;
        PutU32(b, i, serverId);
        i += 4;
    }
    b[i] = static_cast<char>(kOptEnd);
    return b;
}

DhcpBootResult BootByDhcp(const DhcpBootOptions& options) {
    DhcpBootResult failed;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failed.error = QStringLiteral("socket: %1").arg(strerror(errno));
        return failed;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // several modules boot at once
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (!options.interfaceName.isEmpty() &&
        ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, options.interfaceName.constData(),
                     static_cast<socklen_t>(options.interfaceName.size())) != 0) {
        failed.error = QStringLiteral("binding to %1: %2")
                           .arg(QString::fromLatin1(options.interfaceName), strerror(errno));
        return failed;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kClientPort);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        failed.error = QStringLiteral("UDP port 68: %1").arg(strerror(errno));
        return failed;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    server.sin_port = htons(kServerPort);

    const uint32_t xid = QRandomGenerator::global()->generate();
    QByteArray request = BuildBootRequest(xid, options.mac, options.bootp ? 0 : kDiscover);
    int attempts = 0;
    uint8_t buffer[1500];
    for (;;) {
        if (++attempts > options.attempts) {
            failed.error =
                QStringLiteral("no answer from a DHCP server after %1 tries").arg(options.attempts);
            return failed;
        }
        ::sendto(fd, request.constData(), static_cast<size_t>(request.size()), 0,
                 reinterpret_cast<sockaddr*>(&server), sizeof server);
        timeval start{};
        ::gettimeofday(&start, nullptr);
        for (;;) {
            timeval now{};
            ::gettimeofday(&now, nullptr);
            const int elapsed = static_cast<int>((now.tv_sec - start.tv_sec) * 1000 +
                                                 (now.tv_usec - start.tv_usec) / 1000);
            if (elapsed >= options.timeoutMs) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, options.timeoutMs - elapsed) <= 0) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            Reply reply;
            if (n <= 0 || !ParseReply(buffer, static_cast<int>(n), xid, &reply)) continue;
            if (std::memcmp(buffer + 28, options.mac.data(), 6) != 0) continue;
            if (options.bootp || reply.messageType == kAck) {
                reply.fields.ok = true;
                return reply.fields;
            }
            if (reply.messageType == kNak) {
                request = BuildBootRequest(xid, options.mac, kDiscover);  // start again
                break;
            }
            if (reply.messageType == kOffer) {
                request = BuildBootRequest(xid, options.mac, kRequest, reply.fields.address,
                                           reply.fields.serverId);
                attempts = 0;
                break;
            }
        }
    }
}
