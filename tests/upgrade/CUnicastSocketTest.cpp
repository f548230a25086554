/*
 * Checks that a CUnicastSocket bound to kCommandLocalPort on loopback sends a request-sized
 * datagram, that a plain UDP socket on kModulePort sees it arrive from that port, and that
 * ReplyArrived turns true only after that socket answers the noted sender.
 */
#include <gtest/gtest.h>

#include "tests/support/NetNamespace.h"
#include "upgrade/request/CUnicastSocket.h"
#include "upgrade/request/UpgradeRequestProtocol.h"

using tessaly::test::PumpEventsUntil;

namespace {

// Listens on the module port and keeps the address and port of the last datagram read, so the
// reply goes back to exactly that sender.
class Module : public platform::UdpSocket {
public:
    QString sender;
    uint16_t senderPort = 0;
    int received = 0;

protected:
    void OnReceive(int) override {
        char buffer[2000];
        if (ReceiveFrom(buffer, sizeof buffer, &sender, &senderPort) >= 0) ++received;
    }
};

}  // namespace

TEST(CUnicastSocket, SendsFromPort25125AndNotesAReply) {
    TESSALY_REQUIRE_NETNS();
    Module module;
    ASSERT_TRUE(module.Create("127.0.0.1", upgrade_request::kModulePort));
    CUnicastSocket command;
    ASSERT_TRUE(command.Create("127.0.0.1", upgrade_request::kCommandLocalPort))
        << command.LastError().toStdString();
    const QByteArray request(upgrade_request::kRequestSize, 'r');
    ASSERT_EQ(command.SendTo(request.constData(), static_cast<int>(request.size()), "127.0.0.1",
                             upgrade_request::kModulePort),
              upgrade_request::kRequestSize);
    ASSERT_TRUE(PumpEventsUntil([&] { return module.received == 1; }, 2000));
    EXPECT_EQ(module.senderPort, upgrade_request::kCommandLocalPort);

    // The request going out must not count as a reply; only the answer below may.
    EXPECT_FALSE(command.ReplyArrived());
    ASSERT_EQ(module.SendTo("ok", 2, module.sender, module.senderPort), 2);
    EXPECT_TRUE(PumpEventsUntil([&] { return command.ReplyArrived(); }, 2000));
}
