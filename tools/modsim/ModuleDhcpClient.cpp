/*
 * Runs a module's network boot over UDP. BootByDhcp binds port 68, broadcasts a request built by
 * BuildBootRequest to port 67 and waits for replies. ParseReply accepts a reply only when it is a
 * BOOTP reply carrying our xid and cookie, and the caller also checks that the hardware address is
 * ours. In DHCP mode an OFFER makes the next request a REQUEST for the offered address and server,
 * an ACK ends in success and a NAK goes back to DISCOVER; in BOOTP mode the first matching reply
 * ends it. Each request is repeated after timeoutMs, up to the given number of attempts, and that
 * count restarts after an offer.
 */
#include "tools/modsim/ModuleDhcpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <span>

#include "platform/FileDescriptor.h"
#include "platform/WireReader.h"
#include "platform/WireWriter.h"

namespace {

constexpr uint16_t kServerPort = 67;
constexpr uint16_t kClientPort = 68;
constexpr int kMinimumLength = 300;  // RFC 951's size; some servers drop shorter requests
// Byte offsets into the fixed BOOTP header. The options start at 240, right after the cookie, so a
// reply shorter than 240 bytes cannot hold them and is refused.
constexpr size_t kXidOffset = 4;
constexpr size_t kFlagsOffset = 10;
constexpr size_t kYiaddrOffset = 16;
constexpr size_t kSiaddrOffset = 20;
constexpr size_t kChaddrOffset = 28;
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

// It is written into the first byte of the big-endian flags field, so it sets that field's top
// bit.
constexpr uint8_t kBroadcastFlag = 0x80;  // answer by broadcast: we have no address yet

// What ParseReply fills in from one accepted datagram.
struct Reply {
    int messageType = 0;         // 0: BOOTP reply without option 53
    platform::MacAddress mac{};  // chaddr
    DhcpBootResult fields;
};

// Reads an answer to our xid; false when the datagram is not one.
bool ParseReply(const uint8_t* p, int length, uint32_t xid, Reply* reply) {
    // With at least 240 bytes, every fixed-offset read below stays inside the datagram.
    if (length < kOptionsOffset) return false;
    platform::WireReader header(p, static_cast<size_t>(length));
    const uint8_t op = header.U8();
    header.Seek(kXidOffset);
    const uint32_t replyXid = header.U32();
    header.Seek(kCookieOffset);
    const std::span<const uint8_t> cookie = header.Bytes(sizeof kCookie);
    // Op 2 is a BOOTREPLY; our own broadcast requests, with op 1, are dropped here.
    if (op != 2 || replyXid != xid) return false;
    if (!std::equal(cookie.begin(), cookie.end(), std::begin(kCookie), std::end(kCookie)))
        return false;
    DhcpBootResult& f = reply->fields;
    header.Seek(kYiaddrOffset);
    f.address = header.U32();
    header.Seek(kSiaddrOffset);
    f.bootServer = header.U32();
    header.Seek(kChaddrOffset);
    header.ReadInto(reply->mac);
    header.Seek(kFileOffset);
    const std::span<const uint8_t> file = header.Bytes(kFileSize);
    // The boot file name ends at the first NUL, or after all 128 bytes when the field has none.
    f.bootFile = QByteArray(reinterpret_cast<const char*>(file.data()),
                            std::find(file.begin(), file.end(), uint8_t{0}) - file.begin());
    // Walks the options: a pad is a single byte, an end code stops the walk, and every other
    // option is code, length, value. Unknown codes and unexpected lengths are skipped.
    platform::WireReader options(p, static_cast<size_t>(length));
    options.Seek(kOptionsOffset);
    while (options.remaining() > 0) {
        const uint8_t code = options.U8();
        if (code == kOptEnd) break;
        if (code == kOptPad) continue;
        // A code in the last byte has no length byte left, so the walk stops there.
        if (options.remaining() == 0) break;
        const uint8_t size = options.U8();
        platform::WireReader value(options.Bytes(size));
        // When the declared length runs past the datagram, the reader is no longer ok and the walk
        // stops, keeping what was already read.
        if (!options.ok()) break;
        if (code == kOptMessageType && size == 1) reply->messageType = value.U8();
        if (size == 4) {
            const uint32_t v = value.U32();
            if (code == kOptServerId) f.serverId = v;
            if (code == kOptMask) f.mask = v;
            if (code == kOptRouter) f.router = v;
            if (code == kOptDns) f.dns = v;
            if (code == kOptLeaseTime) f.leaseSeconds = v;
        }
    }
    return true;
}

}  // namespace

QByteArray BuildBootRequest(uint32_t xid, const platform::MacAddress& mac, int messageType,
                            uint32_t requestedAddress, uint32_t serverId) {
    // The buffer starts zero-filled, so every field not written here stays zero. The options use
    // at most 16 bytes after offset 240, which fits in 300.
    QByteArray b(kMinimumLength, '\0');
    platform::WireWriter w(reinterpret_cast<uint8_t*>(b.data()), static_cast<size_t>(b.size()));
    w.U8(1);  // BOOTREQUEST
    w.U8(1);  // Ethernet
    // Length of the hardware address: the 6 bytes of the MAC written at chaddr.
    w.U8(6);
    w.Seek(kXidOffset);
    w.U32(xid);
    w.Seek(kFlagsOffset);
    w.U8(kBroadcastFlag);
    w.Seek(kChaddrOffset);
    w.Bytes(mac);
    w.Seek(kCookieOffset);
    w.Bytes(kCookie);
    // A message type of 0 leaves out option 53, which makes this a plain BOOTP request.
    if (messageType > 0) {
        w.U8(kOptMessageType);
        w.U8(1);
        w.U8(static_cast<uint8_t>(messageType));
    }
    if (requestedAddress) {
        w.U8(kOptRequestedAddress);
        w.U8(4);
        w.U32(requestedAddress);
    }
    if (serverId) {
        w.U8(kOptServerId);
        w.U8(4);
        w.U32(serverId);
    }
    w.U8(kOptEnd);
    return b;
}

DhcpBootResult BootByDhcp(const DhcpBootOptions& options) {
    DhcpBootResult failed;
    // The descriptor is owned here and closed on every return path.
    const platform::FileDescriptor owned(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int fd = owned.get();
    if (!owned.IsOpen()) {
        failed.error = QStringLiteral("socket: %1").arg(strerror(errno));
        return failed;
    }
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

    // One random xid is used for every send, including those after a NAK, so a late answer to an
    // earlier send still matches.
    const uint32_t xid = QRandomGenerator::global()->generate();
    QByteArray request = BuildBootRequest(xid, options.mac, options.bootp ? 0 : kDiscover);
    int attempts = 0;
    uint8_t buffer[1500];
    for (;;) {
        // Counts sends, not replies. After an offer it is reset, so the REQUEST gets the full
        // number of tries.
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
            // Milliseconds since this send. Once it reaches timeoutMs, the inner loop ends and the
            // request is sent again.
            const int elapsed = static_cast<int>((now.tv_sec - start.tv_sec) * 1000 +
                                                 (now.tv_usec - start.tv_usec) / 1000);
            if (elapsed >= options.timeoutMs) break;
            pollfd p{fd, POLLIN, 0};
            // A poll timeout or error only loops back to recompute the time left.
            if (::poll(&p, 1, options.timeoutMs - elapsed) <= 0) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            Reply reply;
            if (n <= 0 || !ParseReply(buffer, static_cast<int>(n), xid, &reply)) continue;
            // With several modules booting at once on port 68, a broadcast answer can reach every
            // socket, so answers for another MAC are skipped.
            if (reply.mac != options.mac) continue;
            // In BOOTP mode any matching reply is accepted, whatever its message type.
            if (options.bootp || reply.messageType == kAck) {
                reply.fields.ok = true;
                return reply.fields;
            }
            if (reply.messageType == kNak) {
                // The DISCOVER goes out at once on the next pass and counts as a new attempt.
                request = BuildBootRequest(xid, options.mac, kDiscover);  // start again
                break;
            }
            // The REQUEST names the offered address (option 50) and the offering server (option
            // 54). Messages of any other type are ignored.
            if (reply.messageType == kOffer) {
                request = BuildBootRequest(xid, options.mac, kRequest, reply.fields.address,
                                           reply.fields.serverId);
                attempts = 0;
                break;
            }
        }
    }
}
