// TFTP clients that misbehave on purpose against the real TFTP host on 127.0.0.1:69 of the
// test's private namespace: ACKs dropped, repeated and reordered at random (fixed seed), and a
// client that vanishes in the middle of a transfer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <atomic>
#include <iostream>
#include <thread>

#include "tests/faults/FaultSupport.h"
#include "tests/support/NetNamespace.h"
#include "upgrade/tftp/TftpHost.h"
#include "upgrade/tftp/TftpProtocol.h"

using tessaly::test::PumpEventsUntil;

namespace {

QByteArray Image(int size) {
    QByteArray bytes(size, '\0');
    QRandomGenerator random(size);
    for (char& c : bytes) c = char(random.bounded(256));
    return bytes;
}

QByteArray ReadRequest(const QByteArray& name, const QList<QByteArray>& options) {
    QByteArray rrq("\x00\x01", 2);
    rrq += name + '\0' + "octet" + '\0';
    for (const QByteArray& part : options) rrq += part + '\0';
    return rrq;
}

QByteArray Ack(uint16_t block) {
    QByteArray ack("\x00\x04", 2);
    ack += char(block >> 8);
    ack += char(block & 0xFF);
    return ack;
}

uint16_t U16(const QByteArray& packet, int at) {
    return uint16_t(uint8_t(packet[at]) << 8 | uint8_t(packet[at + 1]));
}

// A blocking UDP client for a thread of its own, so that the host keeps the event loop.
class ScriptedClient {
public:
    ScriptedClient() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    ~ScriptedClient() { ::close(m_fd); }

    void SendTo(const QByteArray& packet, uint16_t port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(m_fd, packet.constData(), size_t(packet.size()), 0,
                 reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    void Reply(const QByteArray& packet) { SendTo(packet, m_serverPort); }

    // The next datagram within timeoutMs, remembering the port it came from; empty on time-out.
    QByteArray Receive(int timeoutMs) {
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        QByteArray buffer(2048, '\0');
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buffer.data(), size_t(buffer.size()), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) return {};
        m_serverPort = ntohs(from.sin_port);
        buffer.resize(n);
        return buffer;
    }

private:
    int m_fd = -1;
    uint16_t m_serverPort = 0;
};

class FaultTftp : public ::testing::Test {
protected:
    void SetUp() override {
        TESSALY_REQUIRE_NETNS();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(host.Start("127.0.0.1", dir.path())) << host.LastError().toStdString();
    }

    // Runs the client on its thread while this thread serves; returns when it is done.
    void RunClient(const std::function<void()>& client, int timeoutMs) {
        std::atomic<bool> done{false};
        std::thread thread([&] {
            client();
            done = true;
        });
        const bool ended = PumpEventsUntil([&] { return done.load(); }, timeoutMs);
        thread.join();
        ASSERT_TRUE(ended) << "the client did not finish in time";
    }

    QTemporaryDir dir;
    TftpHost host;
};

}  // namespace

TEST_F(FaultTftp, AcksDroppedRepeatedAndReorderedStillDeliverEveryByte) {
    const QByteArray image = Image(48 * 1024 + 77);  // 48 full 1 KB blocks and a short one
    faults::WriteFile(dir.path(), "fw.bin", image);
    int dropped = 0, repeated = 0, reordered = 0, ahead = 0, duplicatesSeen = 0;
    QByteArray received;
    QElapsedTimer clock;
    clock.start();

    RunClient(
        [&] {
            QRandomGenerator random(20261212);  // fixed: the same faults on every run
            ScriptedClient client;
            // timeout 1: each dropped ACK costs the server one second, not two.
            client.SendTo(ReadRequest("fw.bin", {"blksize", "1024", "timeout", "1"}),
                          tftp::kRequestPort);
            QByteArray packet = client.Receive(3000);
            if (U16(packet, 0) != tftp::kOpOptionAck) return;
            client.Reply(Ack(0));
            uint16_t expected = 1;
            while (!(packet = client.Receive(3000)).isEmpty()) {
                if (U16(packet, 0) != tftp::kOpData) return;
                const uint16_t block = U16(packet, 2);
                if (block != expected) {
                    ++duplicatesSeen;  // a retransmission: acknowledge it again
                    client.Reply(Ack(block));
                    continue;
                }
                received += packet.mid(4);
                ++expected;
                const bool last = packet.size() - 4 < 1024;
                const int fault = last ? 99 : int(random.bounded(100));
                if (fault < 8) {
                    ++dropped;  // the server's timer brings the block again
                } else if (fault < 18) {
                    ++repeated;
                    client.Reply(Ack(block));
                    client.Reply(Ack(block));
                } else if (fault < 28) {
                    ++reordered;  // a stale ACK overtakes the fresh one
                    client.Reply(Ack(block - 1));
                    client.Reply(Ack(block));
                } else if (fault < 31) {
                    ++ahead;  // an ACK for a block not yet sent, then the right one
                    client.Reply(Ack(block + 1));
                    client.Reply(Ack(block));
                } else {
                    client.Reply(Ack(block));
                }
                if (last) return;
            }
        },
        60000);

    std::cout << "[ figures  ] " << image.size() << " bytes in " << clock.elapsed() << " ms; ACKs "
              << dropped << " dropped, " << repeated << " repeated, " << reordered
              << " reordered, " << ahead << " ahead; " << duplicatesSeen
              << " DATA packets seen twice\n";
    EXPECT_GT(dropped + repeated + reordered + ahead, 5);
    ASSERT_EQ(received.size(), image.size());
    EXPECT_TRUE(received == image) << "the data differ";
    EXPECT_TRUE(PumpEventsUntil([&] { return !host.SessionActive(); }, 3000));
    EXPECT_TRUE(host.LogText().contains("Read session is completed successfully.\r\n"))
        << host.LogText().toStdString();
}

TEST_F(FaultTftp, ClientThatVanishesIsDroppedAndTheNextOneIsServed) {
    const QByteArray image = Image(20000);
    faults::WriteFile(dir.path(), "fw.bin", image);
    QByteArray dropNotice;
    int blocksSeen = 0;
    QElapsedTimer clock;
    clock.start();

    RunClient(
        [&] {
            ScriptedClient client;
            client.SendTo(ReadRequest("fw.bin", {"timeout", "1"}), tftp::kRequestPort);
            if (U16(client.Receive(3000), 0) != tftp::kOpOptionAck) return;
            client.Reply(Ack(0));
            // From here on the client says nothing: it only listens, until the server gives up.
            for (QByteArray packet; !(packet = client.Receive(9000)).isEmpty();) {
                if (U16(packet, 0) == tftp::kOpData) ++blocksSeen;
                if (U16(packet, 0) == tftp::kOpError) {
                    dropNotice = packet;
                    return;
                }
            }
        },
        15000);
    const qint64 droppedAfterMs = clock.elapsed();

    EXPECT_EQ(dropNotice, QByteArray("\x00\x05\x00\x00" "Drop session\x00", 17));
    EXPECT_EQ(blocksSeen, 5);  // the first block and four retransmissions
    EXPECT_TRUE(host.LogText().contains("Read session aborted!\r\n")) << host.LogText().toStdString();
    EXPECT_FALSE(host.SessionActive());

    // A real client gets the whole image afterwards.
    const QString copy = dir.filePath("copy.bin");
    QProcess tftp;
    tftp.start("tftp", {"127.0.0.1", "-m", "binary", "-c", "get", "fw.bin", copy});
    ASSERT_TRUE(PumpEventsUntil([&] { return tftp.state() == QProcess::NotRunning; }, 15000));
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == image);
    std::cout << "[ figures  ] dropped after " << droppedAfterMs << " ms; next client served\n";
}

TEST_F(FaultTftp, ImageCutWhileServedEndsWithDropSessionNotAShortImage) {
    const QString path = faults::WriteFile(dir.path(), "fw.bin", Image(5000));
    QByteArray oack, afterCut;
    int blocksBeforeCut = 0;

    RunClient(
        [&] {
            ScriptedClient client;
            // A timeout of minutes would let this one client hold the only session.
            client.SendTo(ReadRequest("fw.bin", {"timeout", "255", "tsize", "0"}),
                          tftp::kRequestPort);
            oack = client.Receive(3000);
            client.Reply(Ack(0));
            for (QByteArray packet; U16(packet = client.Receive(3000), 0) == tftp::kOpData;) {
                const uint16_t block = U16(packet, 2);
                if (++blocksBeforeCut == 2) {
                    QFile::resize(path, 700);  // the technician saves a new, smaller image
                    client.Reply(Ack(block));
                    afterCut = client.Receive(3000);
                    return;
                }
                client.Reply(Ack(block));
            }
        },
        15000);

    EXPECT_EQ(oack, QByteArray("\x00\x06tsize\x00"
                               "5000\x00",
                               13))
        << "timeout 255 is left out";
    EXPECT_EQ(afterCut, QByteArray("\x00\x05\x00\x00"
                                   "Drop session\x00",
                                   17))
        << "not a short or empty block that ends the image";
    EXPECT_TRUE(host.LogText().endsWith("Read session aborted!\r\n"))
        << host.LogText().toStdString();
    EXPECT_FALSE(host.SessionActive());
}
