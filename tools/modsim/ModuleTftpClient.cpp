/*
 * Fetches one file by TFTP from a port the kernel picks. It sends the read request built by
 * BuildReadRequest, and when options were asked for, checks the server's OACK with
 * AcceptOptionAck. Every DATA packet passes first through ArrivalFaults, which may drop a block or
 * hold it back, and then through TftpReceiveWindow, which decides what is kept and when to ACK.
 * Kept data feeds the SHA-256 digest and the size and block counters. On a timeout a held-back
 * block is released first; otherwise the last packet is sent again, up to maxRetries times. The
 * server's transfer port is learnt from its OACK or from the first kept DATA, and packets from any
 * other port are then ignored.
 */
#include "tools/modsim/ModuleTftpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/WireReader.h"
#include "platform/WireWriter.h"
#include "tools/modsim/TftpReceiveWindow.h"

namespace {

constexpr uint16_t kOpReadRequest = 1;
constexpr uint16_t kOpData = 3;
constexpr uint16_t kOpAck = 4;
constexpr uint16_t kOpError = 5;
constexpr uint16_t kOpOptionAck = 6;

using Fd = platform::FileDescriptor;

// Takes an address and port in host order and returns them in network order.
sockaddr_in Address(uint32_t hostOrder, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(hostOrder);
    a.sin_port = htons(port);
    return a;
}

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
QString Errno(const char* what) { return QStringLiteral("%1: %2").arg(what, strerror(errno)); }

// A module that lost power answers nothing, not even the ICMP port unreachable a closed port
// draws: its port stays bound, unread, for as long as the simulator runs.
void KeepSilent(Fd socket) {
    // The sockets are kept in a static vector and never closed, so their ports stay bound. The
    // mutex is there because fetches run on several threads.
    static std::mutex mutex;
    static std::vector<Fd> kept;
    std::lock_guard lock(mutex);
    kept.push_back(std::move(socket));
}

}  // namespace

TftpFetchResult FetchByTftp(const TftpFetchOptions& options) {
    TftpFetchResult result;
    Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        result.error = Errno("socket");
        return result;
    }
    // Port 0 lets the kernel pick the source port; a source address of 0 binds to any address.
    const sockaddr_in local = Address(options.sourceAddress, 0);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        result.error = Errno("bind");
        return result;
    }

    const modsim::TftpRequestOptions asked{options.blockSize, options.windowSize};
    const bool askedOptions = asked.blockSize > 0 || asked.windowSize > 0;
    QByteArray lastSent = modsim::BuildReadRequest(options.fileName, asked);
    sockaddr_in peer = Address(options.server, options.serverPort);
    bool peerKnown = false;  // the server's transfer port, learnt from its OACK or first DATA

    // Packets go to peer, which starts at the server's request port and becomes its transfer port
    // once that is learnt.
    auto send = [&](const QByteArray& packet) {
        ::sendto(socket.get(), packet.constData(), static_cast<size_t>(packet.size()), 0,
                 reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    };
    // The ACK is saved as lastSent, so a timeout repeats the latest ACK rather than the read
    // request.
    auto sendAck = [&](uint16_t block) {
        QByteArray ack(4, '\0');
        platform::WireWriter writer(reinterpret_cast<uint8_t*>(ack.data()),
                                    static_cast<size_t>(ack.size()));
        writer.U16(kOpAck);
        writer.U16(block);
        lastSent = ack;
        send(ack);
    };
    send(lastSent);

    QCryptographicHash digest(QCryptographicHash::Sha256);
    modsim::TftpReceiveWindow window;
    modsim::ArrivalFaults faults(options.loseBlocks, options.reorderBlocks, options.lossPercent);
    // Once this is true, any further OACK is treated as a duplicate.
    bool optionsSettled = !askedOptions;  // by an OACK, or by DATA that ignored the options
    // Set from each DATA packet before it is handled. A held-back block released on a timeout
    // therefore sees the port of the most recent DATA.
    uint16_t fromPort = 0;
    // Returns false when the fetch ends here (the module vanished).
    auto handle = [&](const modsim::ArrivalFaults::Arrival& arrival) {
        // Data settles the options too: a server that ignored them sends 512-byte blocks in
        // lock-step, which the default window already expects.
        optionsSettled = true;
        const modsim::TftpReceiveWindow::Verdict verdict =
            window.OnData(arrival.block, static_cast<int>(arrival.data.size()));
        if (verdict.keep) {
            if (!peerKnown) {
                peer.sin_port = fromPort;
                peerKnown = true;
            }
            digest.addData(arrival.data);
            result.size += arrival.data.size();
            ++result.blocks;
            // Moving the socket into KeepSilent keeps its port bound with no reader. The socket is
            // left empty here, so the caller must return at once.
            if (options.vanishAfterBlocks >= 0 && result.blocks >= options.vanishAfterBlocks) {
                result.vanished = true;
                result.error = QStringLiteral("vanished after %1 blocks").arg(result.blocks);
                KeepSilent(std::move(socket));
                return false;
            }
        }
        // No ACK is sent before the transfer port is known, since it would go to the server's
        // request port.
        if (verdict.ack && peerKnown) sendAck(*verdict.ack);
        return true;
    };

    int retries = 0;
    uint8_t buffer[65536];
    while (!window.complete()) {
        pollfd p{socket.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, options.timeoutMs);
        // An interrupted poll is retried without counting as a try.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            if (const auto held = faults.OnTimeout()) {
                if (!handle(*held)) return result;
                continue;
            }
            // retries counts timeouts in a row. With maxRetries 5, the last packet is repeated
            // five times and the sixth timeout fails, reporting 6 tries.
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
        // A failed recvfrom gives an empty reader; the U16 reads then fail and the check below
        // skips the packet.
        platform::WireReader packet(buffer, n < 0 ? 0 : static_cast<size_t>(n));
        const uint16_t opcode = packet.U16();
        const uint16_t number = packet.U16();  // the block number, or the error code
        // An OACK that acknowledges nothing is the opcode alone.
        if (!packet.ok() && !(n == 2 && opcode == kOpOptionAck)) continue;
        if (from.sin_addr.s_addr != peer.sin_addr.s_addr) continue;
        // Until the transfer port is known, any source port on the server's address is accepted.
        if (peerKnown && from.sin_port != peer.sin_port) continue;  // not our transfer
        const std::string_view rest = packet.Rest();
        if (opcode == kOpError) {
            const std::string_view message = rest.substr(0, rest.find('\0'));
            result.error = QStringLiteral("server error %1: %2")
                               .arg(number)
                               .arg(QString::fromLatin1(message.data(),
                                                        static_cast<qsizetype>(message.size())));
            return result;
        }
        // An OACK that was not asked for falls through and is dropped by the DATA check below.
        if (opcode == kOpOptionAck && askedOptions) {
            if (optionsSettled) {
                // A repeated OACK before any block arrived means the server never saw our ACK 0,
                // which is still lastSent.
                if (window.blocksKept() == 0) send(lastSent);  // our ACK 0 was lost
                continue;
            }
            QString why;
            const auto params = modsim::AcceptOptionAck(
                QByteArray(reinterpret_cast<const char*>(buffer), static_cast<int>(n)), asked,
                &why);
            peer.sin_port = from.sin_port;
            peerKnown = true;
            if (!params) {
                result.error = why;
                return result;
            }
            optionsSettled = true;
            // No data has been handled yet, so the window can be rebuilt with the agreed block and
            // window sizes.
            window = modsim::TftpReceiveWindow(*params);
            retries = 0;
            sendAck(window.AcknowledgeOptions());
            continue;
        }
        if (opcode != kOpData) continue;
        fromPort = from.sin_port;
        const int keptBefore = window.blocksKept();
        // The faults give back none, one or two arrivals: a dropped block gives none, and a held
        // block can come out after the current one.
        for (const auto& arrival :
             faults.OnArrival(number, QByteArray(rest.data(), static_cast<qsizetype>(rest.size())),
                              window.expected())) {
            if (!handle(arrival)) return result;
        }
        // retries is reset only on real progress, so a stream of duplicates cannot keep a stalled
        // transfer going.
        if (window.blocksKept() > keptBefore) retries = 0;
    }
    // The loop ends only when the window has seen a short final block.
    result.ok = true;
    result.sha256Hex = digest.result().toHex();
    result.blockSize = window.params().blockSize;
    result.windowSize = window.params().windowSize;
    return result;
}
