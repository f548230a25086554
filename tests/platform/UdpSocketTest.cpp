/*
 * Exercises UdpSocket and the interface-address helpers on real sockets inside a network
 * namespace. The tests cover the receive size limit, which broadcasts a host-bound socket hears,
 * labelled secondary addresses, bind errors and the order of local addresses. Traffic from other
 * hosts comes from PeerNamespace pairs through udp-send. The tests then pump the event loop until
 * the datagrams arrive or time runs out.
 */
#include "platform/InterfaceAddresses.h"
#include "platform/UdpSocket.h"
#include "tests/support/NetNamespace.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

using namespace platform;
using tessaly::test::PeerNamespace;
using tessaly::test::PumpEventsUntil;

namespace {

// Each notification reads one datagram into a 2000-byte buffer, recording the returned length and
// the sender.
class CollectingSocket : public UdpSocket {
public:
    std::vector<int> lengths;
    QString lastSender;

protected:
    void OnReceive(int) override {
        char buffer[2000];
        lengths.push_back(ReceiveFrom(buffer, sizeof buffer, &lastSender));
    }
};

}  // namespace

// A 2000-byte datagram fits exactly and is kept. A 2001-byte one is reported as -1 rather than cut
// to 2000, so lengths ends as {2000, -1}.
TEST(UdpSocket, OversizeDatagramIsAReceiveErrorAndExactFitIsKept) {
    TESSALY_REQUIRE_NETNS();
    CollectingSocket receiver;
    ASSERT_TRUE(receiver.Create("127.0.0.1", 25120)) << receiver.LastError().toStdString();
    UdpSocket sender;
    ASSERT_TRUE(sender.Create("127.0.0.1", 0));
    std::vector<char> data(2001, 'x');
    ASSERT_EQ(sender.SendTo(data.data(), 2000, "127.0.0.1", 25120), 2000);
    ASSERT_EQ(sender.SendTo(data.data(), 2001, "127.0.0.1", 25120), 2001);
    ASSERT_TRUE(PumpEventsUntil([&] { return receiver.lengths.size() == 2; }, 2000));
    EXPECT_EQ(receiver.lengths[0], 2000);
    EXPECT_EQ(receiver.lengths[1], -1);
    EXPECT_EQ(receiver.lastSender, "127.0.0.1");
}

// Peeks without waiting; a negative result means nothing is queued, so an unheard broadcast has
// not been left behind either.
static bool QueueEmpty(const UdpSocket& socket) {
    char byte;
    return ::recv(socket.Handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0;
}

TEST(UdpSocket, BoundToHostAddressHearsBroadcastsOfItsInterfaceOnly) {
    TESSALY_REQUIRE_NETNS();
    PeerNamespace peer;
    PeerNamespace other(QStringLiteral("192.168.88.1/24"), QStringLiteral("192.168.88.2/24"),
                        QStringLiteral("pc1"), QStringLiteral("mod1"));
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();
    ASSERT_TRUE(other.ok()) << other.error().toStdString();
    CollectingSocket receiver;
    ASSERT_TRUE(receiver.Create("192.168.77.1", 25120, {.broadcast = true, .hearBroadcasts = true}))
        << receiver.LastError().toStdString();
    // The other interface has a socket on the same port of its own, which shows when a
    // broadcast there has arrived.
    CollectingSocket witness;
    ASSERT_TRUE(witness.Create("192.168.88.1", 25120, {.broadcast = true, .hearBroadcasts = true}))
        << witness.LastError().toStdString();
    const QString sender = TESSALY_BUILD_PATH("tests/support/udp-send");
    QByteArray out;
    ASSERT_EQ(other.Run({sender, "192.168.88.255", "25120", "DEDIZURI"}, 5000, &out), 0)
        << out.toStdString();
    ASSERT_TRUE(PumpEventsUntil([&] { return !witness.lengths.empty(); }, 3000));
    // A broadcast is handed to every socket that hears it at once.
    EXPECT_TRUE(receiver.lengths.empty());
    EXPECT_TRUE(QueueEmpty(receiver));

    // A module on another subnet of its own segment broadcasts its reply.
    ASSERT_EQ(peer.Run({"ip", "addr", "add", "10.9.9.9/8", "dev", peer.peerInterface()}), 0);
    ASSERT_EQ(peer.Run({"ip", "route", "add", "255.255.255.255/32", "dev", peer.peerInterface(), "src", "10.9.9.9"}), 0);
    ASSERT_EQ(peer.Run({sender, "255.255.255.255", "25120", "DEDIZURI", "10.9.9.9"}, 5000, &out), 0)
        << out.toStdString();
    EXPECT_TRUE(PumpEventsUntil([&] { return !receiver.lengths.empty(); }, 3000));
    EXPECT_EQ(receiver.lastSender, "10.9.9.9");
    EXPECT_EQ(witness.lengths.size(), 1u);
}

TEST(UdpSocket, LabelledSecondaryAddressIsTiedToItsDevice) {
    TESSALY_REQUIRE_NETNS();
    PeerNamespace peer;
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();
    ASSERT_EQ(tessaly::test::RunCommand(
                  {"ip", "addr", "add", "192.168.78.1/24", "dev", "pc0", "label", "pc0:1"}),
              0);
    ASSERT_EQ(peer.Run({"ip", "addr", "add", "192.168.78.2/24", "dev", peer.peerInterface()}), 0);
    const auto owner = InterfaceOwning("192.168.78.1");
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->interfaceName, "pc0");
    EXPECT_EQ(owner->label, "pc0:1");

    CollectingSocket receiver;
    ASSERT_TRUE(receiver.Create("192.168.78.1", 25120, {.broadcast = true, .hearBroadcasts = true}))
        << receiver.LastError().toStdString();
    const QString sender = TESSALY_BUILD_PATH("tests/support/udp-send");
    QByteArray out;
    ASSERT_EQ(peer.Run({sender, "192.168.78.255", "25120", "DEDIZURI", "192.168.78.2"}, 5000, &out), 0)
        << out.toStdString();
    ASSERT_TRUE(PumpEventsUntil([&] { return !receiver.lengths.empty(); }, 3000));
    EXPECT_EQ(receiver.lastSender, "192.168.78.2");
    // Replies leave from the labelled address.
    ASSERT_EQ(receiver.SendTo("x", 1, "192.168.78.2", 9), 1) << receiver.LastError().toStdString();

    ASSERT_EQ(tessaly::test::RunCommand({"ip", "route", "add", "default", "via", "192.168.78.254"}), 0);
    EXPECT_EQ(GatewayForAddress("192.168.78.1"), "192.168.78.254");
}

TEST(UdpSocket, BindFailureSaysWhichPortAndWhy) {
    TESSALY_REQUIRE_NETNS();
    UdpSocket first, second;
    ASSERT_TRUE(first.Create("127.0.0.1", 6969));
    EXPECT_FALSE(second.Create("127.0.0.1", 6969));
    EXPECT_TRUE(second.LastError().contains("6969")) << second.LastError().toStdString();
    EXPECT_TRUE(second.LastError().contains("in use")) << second.LastError().toStdString();
    UdpSocket notLocal;
    EXPECT_FALSE(notLocal.Create("192.0.2.55", 25120, {.hearBroadcasts = true}));
}

TEST(InterfaceAddresses, LoopbackComesLast) {
    TESSALY_REQUIRE_NETNS();
    PeerNamespace peer;
    ASSERT_TRUE(peer.ok());
    const auto list = LocalIPv4Addresses();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].address, "192.168.77.1");
    EXPECT_TRUE(list[1].loopback);
    EXPECT_EQ(GatewayForAddress("192.168.77.1"), "0.0.0.0");
    ASSERT_EQ(tessaly::test::RunCommand({"ip", "route", "add", "default", "via", "192.168.77.254"}), 0);
    EXPECT_EQ(GatewayForAddress("192.168.77.1"), "192.168.77.254");
}
