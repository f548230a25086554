// The socket helper as its attackers see it: staged with its capabilities, asked by user nobody
// in its group and outside it, with the requests it serves and the ones it must refuse. The PC
// side of a namespace pair holds 192.168.77.1 on pc0; 192.168.77.2 is another host's.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

#include "tests/support/NetNamespace.h"
#include "tests/support/StagedHelper.h"

using tessaly::test::PeerNamespace;
using tessaly::test::RunCommand;
using tessaly::test::StagedHelper;

namespace {

class SocketHelper : public ::testing::Test {
protected:
    // A helper that could not be staged skips the test, while a namespace pair that could not be
    // built fails it.
    void SetUp() override {
        TESSALY_REQUIRE_NETNS();
        if (!staged.ok()) GTEST_SKIP() << staged.error().toStdString();
        ASSERT_TRUE(peer.ok()) << peer.error().toStdString();
    }

    // What ask-socket-helper prints, run as nobody.
    QByteArray Ask(const QByteArray& request, bool inGroup = true, const QString& ping = {}) {
        QByteArray output;
        // The argument list is the nobody prefix, in or outside the helper's group, then the
        // client, the helper's path and the request. An address to ping, if given, is appended
        // last.
        QStringList argv = StagedHelper::AsNobody(inGroup) +
                           QStringList{TESSALY_BUILD_PATH("tests/platform/ask-socket-helper"),
                                       staged.Helper(), QString::fromLatin1(request)};
        if (!ping.isEmpty()) argv << ping;
        // The exit status is not checked; tests judge only the captured output.
        RunCommand(argv, 10000, &output);
        return output;
    }

    StagedHelper staged;
    PeerNamespace peer;
};

// DHCP port 67 is bound to the any address but tied to pc0, port 69 to the host address with no
// device, and "icmp" yields a raw socket.
TEST_F(SocketHelper, OpensTheServersSocketsForItsGroup) {
    const struct {
        const char* request;
        const char* socket;
    } cases[] = {
        {"udp 67 192.168.77.1", "ok udp 0.0.0.0:67 device=pc0"},  // broadcasts of pc0 alone
        {"udp 69 192.168.77.1", "ok udp 192.168.77.1:69 device="},
        {"icmp", "ok raw"},
    };
    for (const auto& c : cases) {
        const QByteArray answer = Ask(c.request);
        EXPECT_TRUE(answer.startsWith(c.socket)) << c.request << ": " << answer.toStdString();
    }
}

// The ICMP socket's filter lets the echo replies of the ping check through.
TEST_F(SocketHelper, TheIcmpSocketHearsEchoReplies) {
    const QByteArray answer = Ask("icmp", true, "192.168.77.2");
    EXPECT_TRUE(answer.startsWith("ok raw") && answer.endsWith("\necho reply\n"))
        << answer.toStdString();
}

TEST_F(SocketHelper, RefusesAnythingElseWithTheReason) {
    const QByteArray refused = "tessaly-sockets refused: ";
    const struct {
        const char* name;
        QByteArray request;
        const char* reason;
    } cases[] = {
        {"another host's address", "udp 69 192.168.77.2",
         "192.168.77.2 is not an address of this host"},
        {"the any address", "udp 67 0.0.0.0", "0.0.0.0 is not an address of this host"},
        {"a broadcast address", "udp 67 192.168.77.255", "is not an address of this host"},
        {"another port", "udp 80 192.168.77.1", "UDP port 80: only ports 67 (DHCP) and 69 (TFTP)"},
        {"a port by another name", "udp 067 192.168.77.1", "UDP port 067: only ports 67"},
        {"a missing address", "udp 67", "no address given for UDP port 67"},
        {"a missing port", "udp", "no UDP port given"},
        {"two addresses", "udp 69 192.168.77.1 127.0.0.1", "one address only"},
        {"a short address", "udp 69 192.168.77", "\"192.168.77\" is not an IPv4 address"},
        {"a path", "udp 69 /etc/shadow", "\"/etc/shadow\" is not an IPv4 address"},
        {"another protocol", "tcp 22 192.168.77.1", "UDP port 67 or 69, or an ICMP echo socket"},
        {"an empty request", "", "UDP port 67 or 69, or an ICMP echo socket"},
        {"a long request", QByteArray(100, 'u'), "the request is longer than 64 bytes"},
    };
    for (const auto& c : cases) {
        const QByteArray answer = Ask(c.request);
        EXPECT_TRUE(answer.startsWith(refused) && answer.contains(c.reason))
            << c.name << ": " << answer.toStdString();
    }
}

// The whole output must equal the joining instructions, so no socket line may appear for any
// request.
TEST_F(SocketHelper, TellsAUserOutsideTheGroupHowToJoinIt) {
    for (const char* request : {"udp 67 192.168.77.1", "udp 69 192.168.77.1", "icmp"}) {
        EXPECT_EQ(Ask(request, false),
                  "only members of the group tessaly may start the servers: add yourself to the "
                  "group tessaly: sudo usermod -aG tessaly $USER, then log in again\n")
            << request;
    }
}

TEST_F(SocketHelper, RunByHandItOpensNothing) {
    QByteArray output;
    const QStringList byHand = StagedHelper::AsNobody(true) + QStringList{staged.Helper()};
    // Status 2 marks a direct start. The run below expects it too when descriptor 3 is a copy of
    // stdin and "udp" is passed as an argument.
    EXPECT_EQ(RunCommand(byHand, 10000, &output), 2);
    EXPECT_TRUE(output.contains("it is not run by hand")) << output.toStdString();
    // Arguments are no way in either, whatever descriptor 3 is.
    EXPECT_EQ(
        RunCommand(QStringList{"sh", "-c", "exec \"$@\" 3<&0", "sh"} + byHand + QStringList{"udp"},
                   10000),
        2);
}

}  // namespace
