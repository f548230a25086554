#include "tools/modsim/ModuleTftpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint16_t kOpReadRequest = 1;
constexpr uint16_t kOpData = 3;
constexpr uint16_t kOpAck = 4;
constexpr uint16_t kOpError = 5;
constexpr int kBlockSize = 512;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

sockaddr_in Address(uint32_t hostOrder, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(hostOrder);
    a.sin_port = htons(port);
    return a;
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

QString Errno(const char* what) { return QStringLiteral("%1: %2").arg(what, strerror(errno)); }

}  // namespace

TftpFetchResult FetchByTftp(const TftpFetchOptions& options) {
    TftpFetchResult result;
    Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        result.error = Errno("socket");
        return result;
    }
    const sockaddr_in local = Address(options.sourceAddress, 0);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        result.error = Errno("bind");
        return result;
    }

    QByteArray request;
    request.append('\0').append(static_cast<char>(kOpReadRequest));
    request.append(options.fileName).append('\0').append("octet").append('\0');
    QByteArray lastSent = request;
    sockaddr_in peer = Address(options.server, options.serverPort);
    bool peerKnown = false;  // the server's transfer port, learnt from its first DATA

    auto send = [&](const QByteArray& packet) {
        ::sendto(socket.get(), packet.constData(), static_cast<size_t>(packet.size()), 0,
                 reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    };
    send(request);

    QCryptographicHash digest(QCryptographicHash::Sha256);
    std::set<int> lost;
    uint16_t expected = 1;
    int retries = 0;
    uint8_t buffer[65536];
    for (;;) {
        pollfd p{socket.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, options.timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            if (++retries > options.maxRetries) {
                result.error = QStringLiteral("no answer after %1 tries").arg(retries);
                return result;
            }
            send(lastSent);
            continue;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(socket.get(), buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 4) continue;
        if (from.sin_addr.s_addr != peer.sin_addr.s_addr) continue;
        if (peerKnown && from.sin_port != peer.sin_port) continue;  // not our transfer
        const uint16_t opcode = U16(buffer);
        if (opcode == kOpError) {
            result.error =
                QStringLiteral("server error %1: %2")
                    .arg(U16(buffer + 2))
                    .arg(QString::fromLatin1(
                        reinterpret_cast<const char*>(buffer + 4),
                        static_cast<int>(strnlen(reinterpret_cast<const char*>(buffer + 4),
                                                 static_cast<size_t>(n - 4)))));
            return result;
        }
        if (opcode != kOpData) continue;
        const uint16_t block = U16(buffer + 2);
        const int dataLength = static_cast<int>(n) - 4;

        if (block == expected) {
            if ((options.loseBlocks.count(block) && !lost.count(block)) ||
                (options.lossPercent > 0 && static_cast<int>(QRandomGenerator::global()->bounded(
                                                100)) < options.lossPercent)) {
                lost.insert(block);
                continue;  // as if it never arrived
            }
            if (!peerKnown) {
                peer.sin_port = from.sin_port;
                peerKnown = true;
            }
            retries = 0;
            digest.addData(QByteArrayView(reinterpret_cast<const char*>(buffer + 4), dataLength));
            result.size += dataLength;
            ++result.blocks;
            if (options.vanishAfterBlocks >= 0 && result.blocks >= options.vanishAfterBlocks) {
                result.vanished = true;
                result.error = QStringLiteral("vanished after %1 blocks").arg(result.blocks);
                return result;
            }
            QByteArray ack(4, '\0');
            ack[1] = static_cast<char>(kOpAck);
            ack[2] = static_cast<char>(block >> 8);
            ack[3] = static_cast<char>(block & 0xFF);
            lastSent = ack;
            send(ack);
            ++expected;
            if (dataLength < kBlockSize) break;
        } else if (peerKnown && static_cast<uint16_t>(block + 1) == expected) {
            send(lastSent);  // our ACK was lost: the server sent the block again
        }
    }
    result.ok = true;
    result.sha256Hex = digest.result().toHex();
    return result;
}
