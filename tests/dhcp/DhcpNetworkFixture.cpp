#include "tests/dhcp/DhcpNetworkFixture.h"

#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QThread>
#include <csignal>

#include "tests/dhcp/DhcpTestPackets.h"

namespace dhcptest {

namespace {

// "net:[4026532xyz]" of a process, or empty.
QString NamespaceOf(pid_t pid) {
    // readlink does not append a terminating zero, so the result is built from the n bytes it
    // returns. One byte of the buffer is kept spare.
    char target[64] = {};
    const QByteArray link = QStringLiteral("/proc/%1/ns/net").arg(pid).toLatin1();
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    return n > 0 ? QString::fromLatin1(target, n) : QString();
}

}  // namespace

void DhcpNetworkTest::SetUp() {
    // Skips the test where network namespaces cannot be made.
    TESSALY_REQUIRE_NETNS();
    peer = std::make_unique<tessaly::test::PeerNamespace>();
    ASSERT_TRUE(peer->ok()) << peer->error().toStdString();
}

void DhcpNetworkTest::TearDown() {
    // The host is destroyed first so that its socket closes before the peer namespace goes.
    host.reset();
    if (!peer || !peer->ok()) return;
    const QString peerNamespace = NamespaceOf(peer->holderPid());
    if (peerNamespace.isEmpty()) return;
    bool killed = false;
    // Any process in the peer's network namespace other than its holder is killed. This is found
    // by comparing each numeric /proc entry's ns/net link with the holder's.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric || pid == peer->holderPid()) continue;
        if (NamespaceOf(pid) == peerNamespace) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
    }
    // Gives the killed processes a moment to exit before the namespace is torn down.
    if (killed) QThread::msleep(50);
}

void DhcpNetworkTest::StartServer(const char* start, const char* end, const QString& image,
                                  std::unique_ptr<AddressProbe> ownProbe) {
    // The old host was built over *server, so it has to go before server is replaced. Destroying
    // it also frees the socket that the new host binds.
    host.reset();
    server = std::make_unique<DhcpServer>(leases);
    DhcpSettings s;
    s.start = Ip(start);
    s.end = Ip(end);
    s.gateway = Ip("192.168.77.254");
    s.mask = Ip("255.255.255.0");
    s.dns = Ip("192.168.77.53");
    s.server = Ip("192.168.77.1");
    // Start returns error text, which is empty on success.
    ASSERT_TRUE(server->Start(s, "192.168.77.1", image).isEmpty());
    // Cleared so that, with a caller's probe, `probe` does not point into a previous host's
    // FakeProbe.
    probe = nullptr;
    if (!ownProbe) {
        auto fake = std::make_unique<FakeProbe>();
        probe = fake.get();
        ownProbe = std::move(fake);
    }
    host = std::make_unique<DhcpHost>(
        *server, [this](const QString& line) { log += line; }, [] {}, std::move(ownProbe));
    // The host reads time from the fixture's `now`, so a test controls the clock by setting it.
    host->SetClock([this] { return now; });
    ASSERT_TRUE(host->Open("192.168.77.1")) << host->LastError().toStdString();
}

// Returns the exit code, or -1 if the command outran timeoutMs (it is then killed) or did not exit
// normally.
int DhcpNetworkTest::RunClient(const QStringList& argv, int timeoutMs, QByteArray* output) {
    auto p = peer->Start(argv);
    p->setProcessChannelMode(QProcess::MergedChannels);
    const bool ended = tessaly::test::PumpEventsUntil(
        [&] { return p->state() == QProcess::NotRunning; }, timeoutMs);
    if (!ended) {
        p->kill();
        p->waitForFinished(2000);
    }
    if (output) *output = p->readAll();
    return ended && p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
}

// The client takes the interface, wait time, hex request and source port. It prints one "hex
// destination" line per reply, and any line without exactly two fields is skipped.
QList<QByteArray> DhcpNetworkTest::Exchange(const QByteArray& request, int waitMs, uint16_t port) {
    QByteArray out;
    // The extra 5000 ms leave time for the client to start and end around its own wait.
    const int code = RunClient(
        {TESSALY_BUILD_PATH("tests/dhcp/dhcp-test-client"), peer->peerInterface(),
         QString::number(waitMs), QString::fromLatin1(request.toHex()), QString::number(port)},
        waitMs + 5000, &out);
    EXPECT_EQ(code, 0) << out.toStdString();
    QList<QByteArray> replies;
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() != 2) continue;
        replies.append(QByteArray::fromHex(fields[0]));
        // Every reply is a broadcast: the client has no address yet.
        EXPECT_EQ(fields[1], "255.255.255.255") << "reply " << replies.size();
    }
    return replies;
}

}  // namespace dhcptest
