#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class QProcess;

namespace tessaly::test {

// Network test binaries (linked with tessaly_test_netns_main) and the network benchmarks re-run
// themselves under `unshare --net` as root, so that every such process has a network namespace
// of its own with only loopback in it, up. Without root, or where no namespace can be made (a
// container without CAP_SYS_ADMIN), this returns outside one: the tests skip and say why.
// Returns whether the process is now in a namespace of its own.
bool EnterPrivateNetNamespace(int argc, char** argv);
bool InPrivateNetNamespace();
// Why this process is not in a namespace of its own.
const char* NoNetNamespaceReason();

// Every test binary's main() calls this; only tessaly_test_netns_main compiles it with
// TESSALY_TEST_NETNS, so only the network tests leave the machine's own namespace.
inline void EnterPrivateNetNamespaceIfWanted(int argc, char** argv) {
#ifdef TESSALY_TEST_NETNS
    EnterPrivateNetNamespace(argc, argv);
#else
    (void)argc;
    (void)argv;
#endif
}

#define TESSALY_REQUIRE_NETNS()                                      \
    do {                                                             \
        if (!::tessaly::test::InPrivateNetNamespace())               \
            GTEST_SKIP() << ::tessaly::test::NoNetNamespaceReason(); \
    } while (0)

// A file of the build tree, e.g. BuildPath("tools/modsim/tessaly-modsim"). TESSALY_BUILD_DIR
// is defined for every test target.
#define TESSALY_BUILD_PATH(relative) \
    (QStringLiteral(TESSALY_BUILD_DIR "/") + QStringLiteral(relative))

// Runs a command to its end; returns the exit code, or -1 when it could not start or timed out.
int RunCommand(const QStringList& argv, int timeoutMs = 10000, QByteArray* output = nullptr);

// Sends bytes from the UDP socket fd to port on 127.0.0.1; scripted clients talk to a server
// this way.
void SendToLoopback(int fd, const QByteArray& bytes, uint16_t port);

// Runs the Qt event loop until the condition holds or the time is up; returns the condition.
bool PumpEventsUntil(const std::function<bool()>& condition, int timeoutMs);

// How the peer namespace is joined to this one: the addresses of each end of the veth pair,
// the names of the ends, and how long the link is given to come up on both.
struct PeerLink {
    QStringList localCidrs{QStringLiteral("192.168.77.1/24")};
    QStringList peerCidrs{QStringLiteral("192.168.77.2/24")};
    QString localInterface = QStringLiteral("pc0");
    QString peerInterface = QStringLiteral("mod0");
    int settleMs = 50;
};

// A second network namespace (the module side, or a benchmark's client side), joined to the
// process's own namespace (the PC side) by a veth pair. It lives as long as the object; the
// kernel removes the namespace and both ends of the pair when its holder process is killed.
class PeerNamespace {
public:
    explicit PeerNamespace(const PeerLink& link);
    PeerNamespace(const QString& localCidr = QStringLiteral("192.168.77.1/24"),
                  const QString& peerCidr = QStringLiteral("192.168.77.2/24"),
                  const QString& localInterface = QStringLiteral("pc0"),
                  const QString& peerInterface = QStringLiteral("mod0"));
    ~PeerNamespace();
    PeerNamespace(const PeerNamespace&) = delete;
    PeerNamespace& operator=(const PeerNamespace&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    pid_t holderPid() const { return m_holder; }
    const QString& peerInterface() const { return m_peerInterface; }

    // The command line that runs argv inside the peer namespace.
    QStringList Wrap(const QStringList& argv) const;
    int Run(const QStringList& argv, int timeoutMs = 10000, QByteArray* output = nullptr) const;
    // Starts argv inside the peer namespace; the caller owns the process.
    std::unique_ptr<QProcess> Start(const QStringList& argv) const;
    // Moves the calling process (a forked child) into the peer namespace.
    bool Enter() const;

private:
    pid_t m_holder = -1;
    QString m_peerInterface;
    QString m_localInterface;
    QString m_error;
};

}  // namespace tessaly::test
