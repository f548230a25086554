#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QTest>
#include <optional>

#include "platform/FileDescriptor.h"
#include "tests/support/NetNamespace.h"
#include "upgrade/tftp/TftpProtocol.h"

namespace upgrade_test {

using tessaly::test::PumpEventsUntil;

// A TFTP client that acknowledges only when told, to hold a read session open. It sends from
// `local`, any loopback address, to the server on 127.0.0.1.
class SlowTftpClient {
public:
    explicit SlowTftpClient(const char* local = "127.0.0.1")
        : m_socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, local, &address.sin_addr);
        ::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }

    void Request(const QByteArray& file) {
        const QByteArray rrq = QByteArray("\0\1", 2) + file + '\0' + "octet" + '\0';
        SendTo(rrq, tftp::kRequestPort);
    }
    // The payload of DATA `block`, events pumped while waiting; nothing after waitMs.
    std::optional<QByteArray> Data(uint16_t block, int waitMs = 5000) {
        std::optional<QByteArray> payload;
        PumpEventsUntil(
            [&] {
                char buffer[1500];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n = ::recvfrom(m_socket.get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                const bool isData = n >= 4 && buffer[0] == 0 && buffer[1] == 3 &&
                                    (uint8_t(buffer[2]) << 8 | uint8_t(buffer[3])) == block;
                if (!isData) return false;
                m_serverPort = ntohs(from.sin_port);
                payload = QByteArray(buffer + 4, n - 4);
                return true;
            },
            waitMs);
        return payload;
    }
    void Ack(uint16_t block) {
        const char ack[4] = {0, 4, char(block >> 8), char(block)};
        SendTo(QByteArray(ack, 4), m_serverPort);
    }
    // Ends the session as a loader that gives up would.
    void Error() { SendTo(QByteArray("\0\5\0\0gave up\0", 12), m_serverPort); }

private:
    void SendTo(const QByteArray& bytes, uint16_t port) {
        tessaly::test::SendToLoopback(m_socket.get(), bytes, port);
    }

    platform::FileDescriptor m_socket;
    uint16_t m_serverPort = 0;
};

// Fetches a two-block file, holding the first acknowledgement back for `holdMs`.
inline QByteArray Fetch(SlowTftpClient& client, int holdMs = 0, const QByteArray& file = "fw.bin") {
    client.Request(file);
    QByteArray image;
    for (uint16_t block = 1; block <= 2; ++block) {
        const std::optional<QByteArray> data = client.Data(block);
        if (!data) return image;
        image += *data;
        if (block == 1 && holdMs > 0) QTest::qWait(holdMs);
        client.Ack(block);
    }
    return image;
}

}  // namespace upgrade_test
