// TFTP clients that misbehave on purpose against the real TFTP host on 127.0.0.1:69 of the
// test's private namespace: ACKs dropped, repeated and reordered at random (fixed seed), and a
// client that vanishes in the middle of a transfer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <atomic>
#include <iostream>
#include <optional>
#include <thread>

#include "platform/FileDescriptor.h"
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

// 0, which is no opcode, where the packet is too short (or none came).
uint16_t U16(const QByteArray& packet, int at) {
    if (packet.size() < at + 2) return 0;
    return uint16_t(uint8_t(packet[at]) << 8 | uint8_t(packet[at + 1]));
}

// A blocking UDP client for a thread of its own, so that the host keeps the event loop. It may
// take any address of 127.0.0.0/8, as another host on the segment would have.
class ScriptedClient {
public:
    explicit ScriptedClient(const char* address = "127.0.0.1")
        : m_socket(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &local.sin_addr);
        ::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&local), sizeof local);
    }

    void SendTo(const QByteArray& packet, uint16_t port) {
        tessaly::test::SendToLoopback(m_socket.get(), packet, port);
    }
    void Reply(const QByteArray& packet) { SendTo(packet, m_serverPort); }
    uint16_t ServerPort() const { return m_serverPort; }

    // The next datagram within timeoutMs, remembering the port it came from; empty on time-out.
    QByteArray Receive(int timeoutMs) {
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(m_socket.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        QByteArray buffer(2048, '\0');
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            ::recvfrom(m_socket.get(), buffer.data(), static_cast<size_t>(buffer.size()), 0,
                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) return {};
        m_serverPort = ntohs(from.sin_port);
        buffer.resize(n);
        return buffer;
    }

private:
    platform::FileDescriptor m_socket;
    uint16_t m_serverPort = 0;
};

// Asks for fw.bin with a time-out of one second and acknowledges the OACK; false without one.
bool RequestWithOneSecondTimeout(ScriptedClient& client) {
    client.SendTo(ReadRequest("fw.bin", {"timeout", "1"}), tftp::kRequestPort);
    if (U16(client.Receive(3000), 0) != tftp::kOpOptionAck) return false;
    client.Reply(Ack(0));
    return true;
}

class FaultTftp : public ::testing::Test {
protected:
    void SetUp() override {
        TESSALY_REQUIRE_NETNS();
        ASSERT_TRUE(dir.isValid());
        QObject::connect(&host, &TftpHost::logAppended,
                         [this](const QString& text) { log += text; });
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
    QString log;  // everything the host logged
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
              << dropped << " dropped, " << repeated << " repeated, " << reordered << " reordered, "
              << ahead << " ahead; " << duplicatesSeen << " DATA packets seen twice\n";
    EXPECT_GT(dropped + repeated + reordered + ahead, 5);
    ASSERT_EQ(received.size(), image.size());
    EXPECT_TRUE(received == image) << "the data differ";
    EXPECT_TRUE(PumpEventsUntil([&] { return !host.SessionActive(); }, 3000));
    EXPECT_TRUE(log.contains("Read session is completed successfully.\r\n")) << log.toStdString();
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
            if (!RequestWithOneSecondTimeout(client)) return;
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

    EXPECT_EQ(dropNotice, QByteArray("\x00\x05\x00\x00"
                                     "Drop session\x00",
                                     17));
    // The first block, one early resend (the round trip of the OACK is known) and four
    // retransmissions after time-outs.
    EXPECT_EQ(blocksSeen, 6);
    EXPECT_TRUE(log.contains("Read session aborted!\r\n")) << log.toStdString();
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
    EXPECT_TRUE(log.endsWith("Read session aborted!\r\n")) << log.toStdString();
    EXPECT_FALSE(host.SessionActive());
}

// A blind forger: it sends a read request in a victim's name (the victim's address and port),
// asking for the largest blocks and windows, and then ACKs to port 69, as if it were driving the
// transfer, and to the transfer port it learnt from a request of its own. It never sees what the
// victim receives. The victim gets the OACK and its resends, and the ERROR that ends them.
TEST_F(FaultTftp, ABlindForgerDrawsNoMoreThanTheOackAndItsResends) {
    faults::WriteFile(dir.path(), "fw.bin", Image(2 << 20));
    int64_t bytesIn = 0, bytesOut = 0, datagramsIn = 0, datagramsOut = 0, dataPackets = 0,
            oacks = 0, requestBytes = 0;
    QByteArray last;
    RunClient(
        [&] {
            // The forger learns a transfer port the honest way, and ends that session.
            ScriptedClient forger("127.0.0.7");
            forger.SendTo(ReadRequest("fw.bin", {"blksize", "1468"}), tftp::kRequestPort);
            if (U16(forger.Receive(3000), 0) != tftp::kOpOptionAck) return;
            const uint16_t learntPort = forger.ServerPort();
            forger.Reply(
                QByteArray("\x00\x05\x00\x00"
                           "bye\x00",
                           8));

            ScriptedClient victim("127.0.0.9");
            const auto forge = [&](const QByteArray& packet, uint16_t port) {
                victim.SendTo(packet, port);  // from the victim's address and port
                bytesIn += packet.size();
                ++datagramsIn;
            };
            const QByteArray request = ReadRequest(
                "fw.bin", {"blksize", "65464", "windowsize", "64", "tsize", "0", "timeout", "1"});
            requestBytes = request.size();
            forge(request, tftp::kRequestPort);
            for (int i = 0; i < 200; ++i) {
                const QByteArray packet = victim.Receive(50);
                if (!packet.isEmpty()) {
                    bytesOut += packet.size();
                    ++datagramsOut;
                    dataPackets += U16(packet, 0) == tftp::kOpData;
                    oacks += U16(packet, 0) == tftp::kOpOptionAck;
                    last = packet;
                    if (U16(packet, 0) == tftp::kOpError) return;
                }
                // Blind ACKs of whole windows, as a client would send them.
                forge(Ack(uint16_t(i % 8 * 64)), tftp::kRequestPort);
                forge(Ack(uint16_t(i % 8 * 64)), learntPort);
            }
        },
        20000);

    const double payloadRatio = double(bytesOut) / double(bytesIn);
    const double wireRatio =
        double(bytesOut + 28 * datagramsOut) / double(bytesIn + 28 * datagramsIn);
    std::cout << "[ figures  ] blind forger: " << datagramsIn << " datagrams, " << bytesIn
              << " bytes in; " << datagramsOut << " datagrams, " << bytesOut
              << " bytes out to the victim: " << payloadRatio << "x UDP payload, " << wireRatio
              << "x with IP and UDP headers; " << double(bytesOut) / double(requestBytes)
              << "x the request alone\n";
    EXPECT_EQ(dataPackets, 0);
    EXPECT_EQ(oacks, 5) << "the OACK and four resends";
    EXPECT_EQ(last, QByteArray("\x00\x05\x00\x00"
                               "Drop session\x00",
                               17));
    EXPECT_LE(bytesOut, 10 * requestBytes) << "even counting the request alone";
    EXPECT_FALSE(host.SessionActive());
}

// The system's range of ports it picks from, where every transfer port lies.
std::pair<int, int> LocalPortRange() {
    QFile file("/proc/sys/net/ipv4/ip_local_port_range");
    if (!file.open(QIODevice::ReadOnly)) return {32768, 60999};
    const QList<QByteArray> parts = file.readAll().simplified().split(' ');
    return {parts.value(0).toInt(), parts.value(1).toInt()};
}

// A forger sends a request in a victim's name, then scans the whole local port range from its
// own address for the port that answers: it would drive the victim's transfer with ACKs forged
// from there on. No port answers, and the victim gets no more than the OACK and its resends.
TEST_F(FaultTftp, AForgerScanningThePortRangeFromItsOwnAddressHearsNothingAndDrawsNothing) {
    faults::WriteFile(dir.path(), "fw.bin", Image(1 << 20));
    QList<QByteArray> answers;
    int scanned = 0, toVictim = 0, dataPackets = 0;
    RunClient(
        [&] {
            ScriptedClient victim("127.0.0.9"), forger("127.0.0.7");
            victim.SendTo(
                ReadRequest("fw.bin", {"blksize", "1468", "windowsize", "64", "timeout", "1"}),
                tftp::kRequestPort);
            if (U16(victim.Receive(3000), 0) != tftp::kOpOptionAck) return;
            ++toVictim;
            const auto [first, last] = LocalPortRange();
            for (int round = 0; round < 2; ++round) {
                for (int port = first; port <= last; ++port, ++scanned)
                    forger.SendTo(Ack(uint16_t(round)), uint16_t(port));
                for (QByteArray answer; !(answer = forger.Receive(200)).isEmpty();)
                    answers << answer;
            }
            for (QByteArray packet; !(packet = victim.Receive(1500)).isEmpty();) {
                ++toVictim;
                dataPackets += U16(packet, 0) == tftp::kOpData;
            }
        },
        30000);
    std::cout << "[ figures  ] port scan: " << scanned << " ACKs, " << answers.size()
              << " answers; " << toVictim << " datagrams to the victim, " << dataPackets
              << " DATA\n";
    EXPECT_GT(scanned, 1000);
    EXPECT_TRUE(answers.isEmpty())
        << answers.size() << " answers, the first " << answers.value(0).toHex().toStdString();
    EXPECT_EQ(dataPackets, 0);
}

// A request forged in the name of a host with nothing on that port: its ICMP port unreachable
// ends the session at once, rather than after five time-outs, and the next client is served.
TEST_F(FaultTftp, ARequestInTheNameOfAClosedPortEndsAtOnce) {
    faults::WriteFile(dir.path(), "fw.bin", Image(20000));
    std::optional<TftpSessionEnd> end;
    QObject::connect(&host, &TftpHost::sessionEnded, [&](TftpSessionEnd reason) { end = reason; });
    QElapsedTimer clock;
    {
        // The socket is gone before the server answers: the port is closed.
        ScriptedClient victim("127.0.0.9");
        victim.SendTo(ReadRequest("fw.bin", {"timeout", "2"}), tftp::kRequestPort);
    }
    clock.start();
    const bool ended = PumpEventsUntil([&] { return end.has_value(); }, 3000);
    std::cout << "[ figures  ] a request in the name of a closed port ended after "
              << clock.elapsed() << " ms\n";
    ASSERT_TRUE(ended);
    EXPECT_EQ(*end, TftpSessionEnd::ClientError);
    EXPECT_LT(clock.elapsed(), 1000) << "not five time-outs of 2 s";
    QByteArray oack;
    RunClient(
        [&] {
            ScriptedClient client;
            client.SendTo(ReadRequest("fw.bin", {"tsize", "0"}), tftp::kRequestPort);
            oack = client.Receive(3000);
        },
        5000);
    EXPECT_EQ(U16(oack, 0), tftp::kOpOptionAck);
}

// After a session its transfer port opens nothing: a read request sent straight to it gets no
// answer. After a transfer without options the port stays tied to the client until the next
// request, so that a repeat of the last ACK (its empty last block was lost) brings it again.
TEST_F(FaultTftp, TheTransferPortOfAnEndedSessionOpensNoSession) {
    faults::WriteFile(dir.path(), "fw.bin", Image(1000));
    for (const QList<QByteArray>& options :
         {QList<QByteArray>{}, QList<QByteArray>{"blksize", "1024"}}) {
        const bool lockStep = options.isEmpty();
        SCOPED_TRACE(lockStep ? "without options" : "blksize 1024");
        log.clear();
        QByteArray lastBlockAgain;
        QList<QByteArray> answers;
        RunClient(
            [&] {
                ScriptedClient client;
                client.SendTo(ReadRequest("fw.bin", options), tftp::kRequestPort);
                QByteArray packet = client.Receive(3000);
                if (U16(packet, 0) == tftp::kOpOptionAck) {
                    client.Reply(Ack(0));
                    packet = client.Receive(3000);
                }
                uint16_t last = 0;
                for (; U16(packet, 0) == tftp::kOpData; packet = client.Receive(3000)) {
                    last = U16(packet, 2);
                    if (lockStep && packet.size() == 4) break;  // not acknowledged
                    client.Reply(Ack(last));
                    if (!lockStep) break;  // one short block
                }
                if (lockStep) {
                    client.Reply(Ack(uint16_t(last - 1)));
                    lastBlockAgain = client.Receive(1000);
                }
                client.Reply(ReadRequest("fw.bin", options));
                for (QByteArray answer; !(answer = client.Receive(500)).isEmpty();)
                    answers << answer;
            },
            10000);
        if (lockStep) {
            EXPECT_EQ(lastBlockAgain, QByteArray("\x00\x03\x00\x03", 4));
        }
        EXPECT_TRUE(answers.isEmpty()) << answers.value(0).toHex().toStdString();
        EXPECT_EQ(log.count("Received a Read request"), 1) << log.toStdString();
        EXPECT_FALSE(host.SessionActive());
    }
}

// During an honest fetch, a forger on the client's address but another port sends ERROR and
// ACKs to port 69 and to the transfer port. Port 69 ignores them; the transfer port, tied to the
// client's port, never sees them; the fetch goes on intact, without a packet more.
TEST_F(FaultTftp, ForgedErrorsAndStrayAcksDuringAnHonestFetchChangeNothing) {
    const QByteArray image = Image(20 * 512 + 99);
    faults::WriteFile(dir.path(), "fw.bin", image);
    for (const QList<QByteArray>& options :
         {QList<QByteArray>{}, QList<QByteArray>{"blksize", "1024"}}) {
        SCOPED_TRACE(options.isEmpty() ? "without options" : "blksize 1024");
        QByteArray received;
        QList<QByteArray> answersToForger;
        int duplicates = 0;
        bool ended = false;
        RunClient(
            [&] {
                ScriptedClient client, forger;
                client.SendTo(ReadRequest("fw.bin", options), tftp::kRequestPort);
                QByteArray packet = client.Receive(3000);
                if (U16(packet, 0) == tftp::kOpOptionAck) {
                    client.Reply(Ack(0));
                    packet = client.Receive(3000);
                }
                const int blockSize = options.isEmpty() ? 512 : 1024;
                for (uint16_t expected = 1; U16(packet, 0) == tftp::kOpData;
                     packet = client.Receive(3000)) {
                    if (U16(packet, 2) != expected) {
                        ++duplicates;
                        continue;
                    }
                    received += packet.mid(4);
                    if (expected == 3) {
                        const QByteArray error(
                            "\x00\x05\x00\x00"
                            "forged\x00",
                            11);
                        for (uint16_t port : {tftp::kRequestPort, client.ServerPort()}) {
                            forger.SendTo(error, port);
                            forger.SendTo(Ack(3), port);
                            forger.SendTo(Ack(9), port);
                        }
                        for (QByteArray answer; !(answer = forger.Receive(300)).isEmpty();)
                            answersToForger << answer;
                    }
                    client.Reply(Ack(expected));
                    // Without options an empty block follows the short one.
                    if (packet.size() - 4 < blockSize &&
                        (!options.isEmpty() || packet.size() == 4)) {
                        ended = true;
                        break;
                    }
                    ++expected;
                }
            },
            20000);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(received == image) << received.size() << " bytes received";
        // (After an OACK a block the client holds back while the forger works goes out once
        // more early.)
        if (options.isEmpty()) {
            EXPECT_EQ(duplicates, 0) << "a stray brought a resend";
        }
        EXPECT_TRUE(answersToForger.isEmpty()) << answersToForger.size() << " answers";
        EXPECT_TRUE(PumpEventsUntil([&] { return !host.SessionActive(); }, 3000));
        EXPECT_TRUE(log.endsWith("Read session is completed successfully.\r\n"))
            << log.toStdString();
    }
}

// ACKs that move nothing (old ones, repeats, and ACKs beyond what was sent) keep coming from the
// client; the session makes no progress and ends on time, after its five time-outs.
TEST_F(FaultTftp, StaleAndAheadAcksDoNotHoldASessionThatMakesNoProgress) {
    faults::WriteFile(dir.path(), "fw.bin", Image(20000));
    QByteArray dropNotice;
    qint64 endedAfterMs = -1;
    int acksSent = 0;
    RunClient(
        [&] {
            ScriptedClient client;
            if (!RequestWithOneSecondTimeout(client)) return;
            if (U16(client.Receive(3000), 0) != tftp::kOpData) return;
            client.Reply(Ack(1));
            QElapsedTimer sinceProgress, sinceBurst;
            sinceProgress.start();
            sinceBurst.start();
            while (sinceProgress.elapsed() < 12000) {
                const QByteArray packet = client.Receive(10);
                if (!packet.isEmpty() && U16(packet, 0) == tftp::kOpError) {
                    dropNotice = packet;
                    endedAfterMs = sinceProgress.elapsed();
                    return;
                }
                if (sinceBurst.elapsed() < 100) continue;
                sinceBurst.restart();
                for (const int block : {0, 1, 1, 7, 30})
                    client.Reply(Ack(static_cast<uint16_t>(block)));
                acksSent += 5;
            }
        },
        20000);
    std::cout << "[ figures  ] " << acksSent << " ACKs that moved nothing; the session ended "
              << endedAfterMs << " ms after its last progress\n";
    EXPECT_EQ(dropNotice, QByteArray("\x00\x05\x00\x00"
                                     "Drop session\x00",
                                     17));
    EXPECT_GE(endedAfterMs, 4500);
    EXPECT_LE(endedAfterMs, 7000) << "five time-outs of one second each";
    EXPECT_TRUE(log.endsWith("Read session aborted!\r\n")) << log.toStdString();
}
