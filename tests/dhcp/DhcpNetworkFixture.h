#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include "tests/dhcp/FakeProbe.h"
#include "tests/support/NetNamespace.h"
#include "upgrade/dhcp/AddressProbe.h"
#include "upgrade/dhcp/DhcpHost.h"
#include "upgrade/dhcp/DhcpServer.h"
#include "upgrade/dhcp/LeaseTable.h"

namespace dhcptest {

// The PC side of a veth pair runs the server on 192.168.77.1, port 67; the module side
// (192.168.77.2 on mod0) runs the clients.
class DhcpNetworkTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Ends what the clients left behind in the module side (dhcpcd's privilege-separated
    // helpers outlive it), so that the namespace goes when the test ends.
    void TearDown() override;

    // Starts the server; the host socket must bind. Without a probe of its own the host gets a
    // FakeProbe, which `probe` then points to.
    void StartServer(const char* start, const char* end,
                     const QString& image = QStringLiteral("fw.bin"),
                     std::unique_ptr<AddressProbe> ownProbe = nullptr);

    // Sends one crafted request from `port` on the module side and returns the replies that
    // reach that port within waitMs, while this process serves.
    QList<QByteArray> Exchange(const QByteArray& request, int waitMs, uint16_t port = 68);

    // Runs a command on the module side to its end while this process serves.
    int RunClient(const QStringList& argv, int timeoutMs, QByteArray* output);

    std::unique_ptr<tessaly::test::PeerNamespace> peer;
    LeaseTable leases;
    int64_t now = 1000;
    std::unique_ptr<DhcpServer> server;
    std::unique_ptr<DhcpHost> host;
    FakeProbe* probe = nullptr;
    QString log;
};

}  // namespace dhcptest
