// 10,000 datagrams on the discovery port during one search: the replies of 40 modules (each
// answering three times), our own request heard back, oversize datagrams and junk. The table
// must list each module once, with its own texts, and nothing else.
#include <gtest/gtest.h>

#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <iostream>
#include <random>

#include "discovery/CLumoDlg.h"
#include "discovery/DiscoveryReply.h"
#include "discovery/ModulePacket.h"
#include "platform/MessageBox.h"
#include "tests/faults/FaultSupport.h"
#include "tests/support/NetNamespace.h"

using namespace discovery;
using tessaly::test::PeerNamespace;
using tessaly::test::PumpEventsUntil;

namespace {

// The texts that one module's table row must show.
struct Module {
    QString name, mac, ip;
    int port = 0;
};

// Builds a zero-filled reply of kReplyFieldsEnd bytes. It carries the signature, the reply type,
// the Latin-1 name, a MAC ending in the index, the DHCP flag for odd indexes, the address
// 192.168.77.(100 + index), the port and a state that is connected for multiples of three. For
// index 7 that gives MAC 00-1A-2B-F0-00-07, address .107, DHCP on and state idle.
QByteArray SearchReply(const Module& m, int index) {
    QByteArray p(offset::kReplyFieldsEnd, '\0');
    std::copy(kSignature.begin(), kSignature.end(), p.begin());
    p[offset::kType] = char(SEARCH_REPLY);
    const QByteArray name = m.name.toLatin1();
    std::copy(name.begin(), name.end(), p.begin() + offset::kName);
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0xF0, uint8_t(index >> 8), uint8_t(index)};
    std::copy(mac, mac + 6, p.begin() + offset::kMac);
    p[offset::kFlags] = char(index % 2 ? kFlagDhcp : 0);
    const uint8_t ip[4] = {192, 168, 77, uint8_t(100 + index)};
    std::copy(ip, ip + 4, p.begin() + offset::kAddress);
    // The port goes high byte first: 4005 is written as 0x0F then 0xA5.
    p[offset::kServerPort] = char(m.port >> 8);
    p[offset::kServerPort + 1] = char(m.port);
    p[offset::kConnectionState] = char(index % 3 == 0 ? kStateConnected : kStateIdle);
    return p;
}

QString hostAddress;  // the application's, which the main window is given

class FloodDlg : public CLumoDlg {
public:
    FloodDlg() : CLumoDlg(hostAddress) {}

protected:
    // Sets the PC-side address, so OnInitDialog needs no user input.
    void RunHostAddressDialog() override { m_strHostIp = "192.168.77.1"; }
};

}  // namespace

TEST(FaultDiscoveryFlood, TenThousandDatagramsDuringASearchLeaveTheTableCorrect) {
    TESSALY_REQUIRE_NETNS();
    PeerNamespace peer;
    ASSERT_TRUE(peer.ok()) << peer.error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<platform::MessageRequest> messages;
    // Every box is recorded and answered Ok; the test expects none at all.
    platform::SetMessageHandler([&](const platform::MessageRequest& request) {
        messages.push_back(request);
        return platform::MessageAnswer::Ok;
    });

    constexpr int kModules = 40, kDatagrams = 10000;
    QRandomGenerator random(25120);
    std::vector<Module> modules;
    QList<QByteArray> flood;
    for (int i = 0; i < kModules; ++i) {
        Module m{QStringLiteral("FLOOD-%1").arg(i), QString(), QStringLiteral("192.168.77.%1").arg(100 + i),
                 4000 + i};
        m.mac = QStringLiteral("00-1A-2B-F0-%1-%2")
                    .arg(i >> 8, 2, 16, QChar('0'))
                    .arg(i & 0xFF, 2, 16, QChar('0'))
                    .toUpper();
        modules.push_back(m);
        // Three identical replies per module, so the table must merge repeats into one row.
        for (int copy = 0; copy < 3; ++copy) flood << SearchReply(m, i);
    }
    int oversize = 0, echoes = 0, junk = 0;
    // The rest, up to 10,000 datagrams, is drawn at random: about 5 in 100 oversize replies, 2 in
    // 100 copies of our own search request, and the rest random bytes.
    while (flood.size() < kDatagrams) {
        const int kind = int(random.bounded(100));
        if (kind < 5) {
            // A module that answers with more than a slot holds: a receive error, no row.
            QByteArray big = SearchReply({"TOO-BIG", {}, {}, 5000}, 1000 + oversize);
            big.append(QByteArray(3000, 'x'));
            flood << big;
            ++oversize;
        } else if (kind < 7) {
            flood << QByteArray(reinterpret_cast<const char*>(kSearchRequest.data()), kSearchRequestLength);
            ++echoes;
        } else {
            QByteArray noise(int(random.bounded(1, 1472)), '\0');
            for (char& c : noise) c = char(random.bounded(256));
            // No junk datagram may start with this prefix, so that none of it can be taken for a
            // module datagram.
            if (noise.startsWith("DEDIZURI")) noise[0] = 'X';
            flood << noise;
            ++junk;
        }
    }
    // The module replies land anywhere in the first half of the flood.
    std::shuffle(flood.begin(), flood.begin() + kDatagrams / 2, std::mt19937(7));
    const QString file = faults::WriteFile(dir.path(), "flood.bin", faults::FloodFile(flood));

    FloodDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    const qint64 dropsBefore = faults::UdpReceiveBufferDrops();
    // The flood starts when the search request reaches the module side, as replies do.
    auto sender = peer.Start({TESSALY_BUILD_PATH("tests/faults/fault-udp-flood"), "--trigger-port",
                              QString::number(DISCOVERY_DEVICE_PORT), "--burst", "20",
                              "--pause-us", "1000", "192.168.77.1",
                              QString::number(DISCOVERY_LOCAL_PORT), file});
    // The sender's first output line is taken as the sign that it is waiting for the trigger.
    ASSERT_TRUE(PumpEventsUntil([&] { return sender->canReadLine(); }, 10000))
        << sender->readAll().toStdString();
    QTest::mouseClick(dlg.SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(dlg.Searching());
    // A search under the full flood is allowed up to a minute to end.
    ASSERT_TRUE(PumpEventsUntil([&] { return !dlg.Searching(); }, 60000));
    ASSERT_TRUE(PumpEventsUntil([&] { return sender->state() == QProcess::NotRunning; }, 30000));
    // The last line the sender prints is its summary, shown in the figures.
    const QByteArray sent = sender->readAll().trimmed().split('\n').last();
    std::cout << "[ figures  ] " << flood.size() << " datagrams (" << kModules * 3 << " replies, "
              << oversize << " oversize, " << echoes << " echoes, " << junk << " junk): "
              << sent.toStdString() << ", " << faults::UdpReceiveBufferDrops() - dropsBefore
              << " dropped by the kernel, " << dlg.DeviceTable()->rowCount() << " rows\n";

    QTableWidget* table = dlg.DeviceTable();
    // Exactly 40 rows: echoes, oversize replies, junk and repeats add none.
    ASSERT_EQ(table->rowCount(), kModules);
    QSet<QString> seen;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString mac = table->item(row, kColumnMac)->text();
        EXPECT_FALSE(seen.contains(mac)) << mac.toStdString();
        seen.insert(mac);
        const auto module = std::find_if(modules.begin(), modules.end(),
                                         [&](const Module& m) { return m.mac == mac; });
        ASSERT_NE(module, modules.end()) << "a row for no module: " << mac.toStdString();
        const int index = int(module - modules.begin());
        // The number column counts from 1 in table order, whatever order the replies came in.
        EXPECT_EQ(table->item(row, kColumnNumber)->text(), QString::number(row + 1));
        EXPECT_EQ(table->item(row, kColumnName)->text(), module->name);
        EXPECT_EQ(table->item(row, kColumnIp)->text(), module->ip);
        EXPECT_EQ(table->item(row, kColumnPort)->text(), QString::number(module->port));
        EXPECT_EQ(table->item(row, kColumnDhcp)->text(), index % 2 ? "Enable" : "Disable");
        EXPECT_EQ(table->item(row, kColumnStatus)->text(), index % 3 == 0 ? "Connected" : "Idle");
    }
    // messages.front() is only evaluated when the check fails, that is when the list is not empty.
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    // The Search button must be enabled again once the search has ended.
    EXPECT_TRUE(dlg.SearchButton()->isEnabled());
    platform::SetMessageHandler({});
}
