/*
 * Sets up and tears down the network lab used by the loader tests, plus a few file and image
 * helpers. The constructor builds the peer namespace and a temporary folder, then bridges the
 * veth's module-side end with a tap, stopping at the first failure and recording it in m_error.
 * Serve then starts the CLI server on that folder with DHCP and a lease file, logging to
 * serve.log, and waits until the log shows the TFTP server running. The destructor kills the
 * server if it still runs.
 */
#include "tests/loaders/LoaderLab.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <array>

namespace tessaly::test {

namespace {

QString Cli() { return TESSALY_BUILD_PATH("tools/cli/tessaly-cli"); }

}  // namespace

LoaderLab::LoaderLab()
    : m_peer(QStringLiteral("192.168.77.1/24"), QStringLiteral("192.168.77.250/24")) {
    // Each failure returns early, so no later step runs; callers must check error() before using
    // the lab.
    if (!m_peer.ok()) {
        m_error = m_peer.error();
        return;
    }
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString port = m_peer.peerInterface();
    // The veth end becomes a bridge port and gives up its address: the module side has no
    // address of its own, only the VM does.
    const QList<QStringList> steps = {
        {"ip", "addr", "flush", "dev", port},
        {"ip", "link", "add", "br0", "type", "bridge", "forward_delay", "0"},
        {"ip", "link", "set", port, "master", "br0"},
        {"ip", "tuntap", "add", "dev", kTap, "mode", "tap"},
        {"ip", "link", "set", kTap, "master", "br0"},
        {"ip", "link", "set", kTap, "up"},
        {"ip", "link", "set", "br0", "up"},
    };
    // The order matters: the bridge must exist before the veth end and the tap can join it, and
    // the first failing command stops the rest. Each command gets 10 s, and its trimmed output
    // goes into the error text.
    for (const QStringList& step : steps) {
        QByteArray output;
        if (m_peer.Run(step, 10000, &output) != 0) {
            m_error = QStringLiteral("failed on the module side: %1: %2")
                          .arg(step.join(' '), QString::fromLocal8Bit(output.trimmed()));
            return;
        }
    }
}

LoaderLab::~LoaderLab() {
    // Only a live server is killed. SIGKILL is followed by a wait of up to 5 s, so the process is
    // reaped before the folder goes away.
    if (m_serve.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(m_serve.processId()), SIGKILL);
    m_serve.waitForFinished(5000);
}

bool LoaderLab::Serve(const QString& imageName) {
    // To a file: nobody drains a pipe while the test waits on the VM, and a full pipe would
    // stall the server.
    m_serve.setProcessChannelMode(QProcess::MergedChannels);
    m_serve.setStandardOutputFile(FilePath("serve.log"));
    // Runs in the child before exec, so the server dies with the test process even if this
    // destructor never runs.
    m_serve.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_serve.start(Cli(),
                  {"serve", "--host", kServer, "--image", FilePath(imageName), "--dhcp", "--pool",
                   "192.168.77.100-192.168.77.120", "--leases", FilePath("dhcp.dat")});
    QElapsedTimer timer;
    timer.start();
    // Polls for at most 10 s, rereading the whole log on each pass. waitForFinished(100) both
    // paces the loop and detects a server that exited, which is then reported with its log.
    while (timer.elapsed() < 10000) {
        // The TFTP server is the last to start.
        if (ServerOutput().contains("is running on UDP port 69")) return true;
        if (m_serve.waitForFinished(100)) break;
    }
    m_error = QStringLiteral("serve did not start: ") + QString::fromLocal8Bit(ServerOutput());
    return false;
}

QByteArray LoaderLab::ServerOutput() const {
    QFile log(FilePath("serve.log"));
    // Before Serve, or if the log cannot be opened, this returns an empty array.
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

QByteArray PatternImage(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed yields the same bytes on every run, so the image and its CRC are reproducible.
    // Only the low 8 bits of each 32-bit draw are kept.
    QRandomGenerator random(20230117);
    for (char& byte : bytes) byte = static_cast<char>(random.generate() & 0xff);
    return bytes;
}

uint32_t Crc32(const QByteArray& bytes) {
    // The table is built once from the reflected polynomial; the standard check value holds, e.g.
    // the nine bytes "123456789" give 0xCBF43926.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // The register starts at all ones and is inverted at the end, as zlib's crc32 does.
    uint32_t crc = 0xffffffffu;
    for (const char byte : bytes)
        crc = table[(crc ^ static_cast<uint8_t>(byte)) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Succeeds only if the file opens and every byte is written; a short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList QemuCommand(const QString& nicModel, const QStringList& extra) {
    // The NIC is attached to kTap, the tap the constructor added to br0. Any extra arguments
    // follow the fixed ones.
    return QStringList{
               "qemu-system-x86_64",
               "-display",
               "none",
               "-serial",
               "stdio",
               "-monitor",
               "none",
               "-m",
               "256",
               "-no-reboot",
               "-netdev",
               QStringLiteral("tap,id=n0,ifname=%1,script=no,downscript=no").arg(LoaderLab::kTap),
               "-device",
               nicModel + ",netdev=n0"} +
           extra;
}

}  // namespace tessaly::test
