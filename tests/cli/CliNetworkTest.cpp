// tessaly-cli end to end: the PC side (this test's namespace, pc0 192.168.77.1) runs the real
// tessaly-cli; the module side (mod0 192.168.77.2) runs tessaly-modsim and real DHCP and TFTP
// clients.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <csignal>

#include "platform/UdpSocket.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/RealDhcpClient.h"
#include "tests/support/StagedHelper.h"

using tessaly::test::PeerNamespace;
using tessaly::test::PumpEventsUntil;

namespace {

// A udhcpc script that does what a loader does once bound: says so, then fetches the boot file
// with tftp-hpa from the server the reply named, into fetched.
bool WriteBootScript(const QString& path, const QByteArray& boundLine, const QString& fetched) {
    // For every udhcpc event other than bound, the script exits at once. For bound, it echoes
    // boundLine, whose $-variables the shell fills from the environment udhcpc sets. It then
    // replaces itself with tftp, so the fetch's exit status becomes the script's.
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) return false;
    script.write("#!/bin/sh\n[ \"$1\" = bound ] || exit 0\necho \"" + boundLine + "\"\n" +
                 "exec tftp \"$siaddr\" -m binary -c get \"$boot_file\" '" + fetched.toUtf8() +
                 "'\n");
    script.close();
    // Read and execute for the owner only. False when the permissions cannot be set, so a caller
    // can assert that the script is runnable.
    return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

// The PC side's address on pc0, which every --host below names.
const QString kPc = QStringLiteral("192.168.77.1");

// A process whose output the test reads as it comes.
struct Running {
    std::unique_ptr<QProcess> process;
    QByteArray out;
    QByteArray err;

    // Appends whatever each stream has buffered, so out and err accumulate the whole output across
    // calls.
    void Drain() {
        out += process->readAllStandardOutput();
        err += process->readAllStandardError();
    }
    // Pumps events until the accumulated stdout holds text. Text drained by an earlier call counts
    // too, because out is only cleared by a caller.
    bool WaitForOutput(const QByteArray& text, int timeoutMs) {
        return PumpEventsUntil(
            [&] {
                Drain();
                return out.contains(text);
            },
            timeoutMs);
    }
    // The exit code, or -1 when it did not end in time.
    int WaitForExit(int timeoutMs) {
        // Drains during the wait and once more after it, so output written just before exit is
        // kept. A crash counts as -1, the same as a timeout.
        const bool ended = PumpEventsUntil(
            [&] {
                Drain();
                return process->state() == QProcess::NotRunning;
            },
            timeoutMs);
        Drain();
        return ended && process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }
    QString Describe() const { return QString::fromUtf8("stdout:\n" + out + "\nstderr:\n" + err); }
};

// Waits up to 5 s for the start without checking the result, leaving a failed start for the later
// assertions to show.
Running Started(std::unique_ptr<QProcess> process) {
    Running r{std::move(process), {}, {}};
    r.process->waitForStarted(5000);
    return r;
}

// The digest as lowercase hex text, the form compared after "sha256 " in the simulator's output
// and in the reports.
QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Each test gets a peer namespace for the module side, a temporary folder that is the CLI's
// working and state folder, and the bytes of the image last written. module and cli hold the two
// processes a test reads from.
class CliNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        TESSALY_REQUIRE_NETNS();
        peer = std::make_unique<PeerNamespace>();
        ASSERT_TRUE(peer->ok()) << peer->error().toStdString();
        // The peer is checked before the folder, so a namespace that cannot be set up is the
        // failure reported.
        ASSERT_TRUE(dir.isValid());
        // Each test reads the history of its own runs only.
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath("state")));
        // Readable for the unprivileged run too.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther);
    }

    // Kills whichever of the simulator and the CLI still runs, so no process of one test outlives
    // it into the next.
    void TearDown() override {
        for (Running* r : {&module, &cli}) {
            if (r->process && r->process->state() != QProcess::NotRunning) {
                r->process->kill();
                r->process->waitForFinished(3000);
            }
        }
    }

    QString Cli() const { return TESSALY_BUILD_PATH("tools/cli/tessaly-cli"); }

    // Starts the CLI in the temporary folder, with XDG_STATE_HOME set to that folder itself, which
    // overrides the value SetUp put in this process's environment. prefix comes before the
    // program, so a caller can run it under another command. The first element of the joined list
    // is started, with the rest as its arguments.
    Running StartCli(const QStringList& args, const QStringList& prefix = {}) {
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_STATE_HOME", dir.path());  // the default lease file: Tessaly/dhcp.dat
        p->setProcessEnvironment(env);
        const QStringList argv = prefix + QStringList{Cli()} + args;
        p->start(argv.front(), argv.mid(1));
        return Started(std::move(p));
    }

    // Starts the simulator on the module side and waits until it listens.
    void StartModules(const QStringList& args) {
        module = Started(
            peer->Start(QStringList{TESSALY_BUILD_PATH("tools/modsim/tessaly-modsim")} + args));
        // A failed assertion here returns only from this helper, so a caller looping over cases
        // goes on after it.
        ASSERT_TRUE(module.WaitForOutput("listening for upgrade requests", 5000))
            << module.Describe().toStdString();
    }

    // Writes size pseudo-random bytes seeded by size, so a given size gives the same content on
    // every run. The bytes are kept in image for the digest checks, and a later call replaces
    // them. The file is made readable by others for runs as another user.
    QString WriteImage(const QString& name, int size) {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(static_cast<quint32>(size));
        for (char& b : bytes) b = static_cast<char>(generator.bounded(256));
        image = bytes;
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        return f.fileName();
    }

    std::unique_ptr<PeerNamespace> peer;
    QTemporaryDir dir;
    QByteArray image;
    Running module;
    Running cli;
};

// One JSON array with an object per module, numbered from 1 in the order listed. The set of MACs
// catches a module that appears twice.
TEST_F(CliNetwork, SearchJsonListsFiftySimulatedModules) {
    StartModules({"--count", "50"});
    // Without --host the search goes from the PC's first address that is not loopback: pc0's.
    cli = StartCli({"search", "--format", "json"});
    // Fifty answers must arrive and the search must end with status 0 within 15 s.
    ASSERT_EQ(cli.WaitForExit(15000), 0) << cli.Describe().toStdString();
    const QJsonArray modules = QJsonDocument::fromJson(cli.out).array();
    ASSERT_EQ(modules.size(), 50) << cli.Describe().toStdString();
    QSet<QString> macs;
    for (int i = 0; i < modules.size(); ++i) {
        const QJsonObject m = modules[i].toObject();
        EXPECT_EQ(m["no"].toInt(), i + 1);
        EXPECT_EQ(m["port"].toInt(), 4001);
        EXPECT_EQ(m["mode"].toString(), "Server");
        EXPECT_EQ(m["status"].toString(), "Idle");
        EXPECT_TRUE(m["dhcp"].isBool());
        macs.insert(m["mac"].toString());
    }
    EXPECT_EQ(macs.size(), 50) << "each module once, though it answered three requests";
    // Standard error holds exactly one line, naming the address the search went out from and its
    // interface.
    EXPECT_EQ(cli.err,
              "tessaly-cli: search: searching from 192.168.77.1 (pc0); --host chooses "
              "another\n");
}

TEST_F(CliNetwork, SearchTableAndItsFailures) {
    // No module: exit 1 and the window's words on standard error; a script still reads an
    // empty list in the format it asked for.
    struct Empty {
        const char* format;
        QByteArray out;
    };
    // Runs with no simulator at all. table prints nothing, json prints an empty array, and csv
    // prints only its header row.
    for (const Empty& e :
         {Empty{"table", ""}, Empty{"json", "[]\n"},
          Empty{"csv", "NO.,Device Name,MAC Address,DHCP,IP,Port,Mode,Status\n"}}) {
        // cli is reassigned on each pass, and the running Running object is replaced only after
        // the previous run ended.
        cli = StartCli({"search", "--host", kPc, "--format", e.format});
        EXPECT_EQ(cli.WaitForExit(10000), 1) << e.format;
        EXPECT_EQ(cli.err, "No devices found!\n") << e.format;
        EXPECT_EQ(cli.out, e.out) << e.format;
    }

    // An address this PC does not own.
    cli = StartCli({"search", "--host", "192.168.78.1"});
    EXPECT_EQ(cli.WaitForExit(10000), 1);
    EXPECT_TRUE(cli.err.contains("192.168.78.1 is not an address of this PC"))
        << cli.err.toStdString();
    // The error also lists an address the PC does have, with its interface name.
    EXPECT_TRUE(cli.err.contains("192.168.77.1 (pc0)")) << cli.err.toStdString();

    // The discovery port held by another program (a running window, say).
    {
        // Binds 25120 on the PC's address with the broadcast options, so the CLI's own bind there
        // fails with the system's reason. The holder closes at the end of this block, which frees
        // the port for the searches below.
        platform::UdpSocket holder;
        ASSERT_TRUE(holder.Create(kPc, 25120, {.broadcast = true, .hearBroadcasts = true}));
        cli = StartCli({"search", "--host", kPc});
        EXPECT_EQ(cli.WaitForExit(10000), 1);
        EXPECT_TRUE(cli.err.contains("UDP port 25120")) << cli.err.toStdString();
        EXPECT_TRUE(cli.err.contains("Address already in use")) << cli.err.toStdString();
    }

    // A module on port 80 is listed, with the window's warning on standard error.
    StartModules({"--count", "2", "--name", "", "--server-port", "80"});
    cli = StartCli({"search", "--host", kPc, "--format", "csv"});
    ASSERT_EQ(cli.WaitForExit(10000), 0) << cli.Describe().toStdString();
    EXPECT_EQ(cli.out,
              "NO.,Device Name,MAC Address,DHCP,IP,Port,Mode,Status\n"
              "1,VEV1,00-1A-2B-00-00-01,Disable,192.168.77.100,80,Server,Idle\n"
              "2,VEV2,00-1A-2B-00-00-02,Disable,192.168.77.101,80,Server,Idle\n");
    // The warning comes once per module listed, so twice here.
    EXPECT_EQ(cli.err.count("Port number should greater than 1024."), 2) << cli.err.toStdString();
}

// The simulated module fetches the image by TFTP when the request arrives and reports its
// size and digest. By MAC the module is found by a broadcast search, by address by a unicast one.
TEST_F(CliNetwork, UpgradeInDeviceModeCompletesWithTheRightDigest) {
    const QString imagePath = WriteImage("fw-1.5.bin", 100'000);
    StartModules({"--mac", "02-00-00-00-00-07", "--ip", "192.168.77.2", "--name", "Brevon-7"});
    // The line the simulator prints once it holds the whole image: 100000 bytes, the size written
    // above.
    const QByteArray fetchLine = "upgrade: fetched \"fw-1.5.bin\" from 192.168.77.1: 100000 bytes";
    // The same upgrade is run twice, naming the module by MAC and then by address. The simulator's
    // output is cleared each time, so the checks see only the current round.
    for (const char* device : {"02-00-00-00-00-07", "192.168.77.2"}) {
        module.out.clear();
        cli = StartCli({"upgrade", "--host", kPc, "--device", device, "--image", imagePath});
        ASSERT_EQ(cli.WaitForExit(20000), 0) << device << "\n" << cli.Describe().toStdString();
        // The digest the module prints must match the file written, which shows the transfer
        // arrived intact.
        ASSERT_TRUE(module.WaitForOutput("sha256 " + Sha256(image), 5000))
            << device << "\n"
            << module.Describe().toStdString();
        EXPECT_TRUE(module.out.contains(fetchLine)) << module.out.toStdString();
        EXPECT_TRUE(
            module.out.contains("upgrade request from 192.168.77.1:25125: name \"Brevon-7\" mac "
                                "02-00-00-00-00-07 host 192.168.77.1 file \"fw-1.5.bin\""))
            << module.out.toStdString();
    }

    // The server's log lines in order, plain progress lines (not a terminal), the deferred stop.
    const QString out = QString::fromUtf8(cli.out);
    // Some entries are only the start of a line, so lines that end in changing numbers still
    // match.
    const QStringList expected = {
        "Upgrade info: Device Name:Brevon-7 Device IP:192.168.77.2 Device Mac:02-00-00-00-00-07",
        "TFTP server @ 192.168.77.1 is running on UDP port 69 successfully.",
        "Upgrade request for fw-1.5.bin sent to 192.168.77.2 port 25124.",
        "Received a Read request from 192.168.77.2 on port",
        "Progress: 10% (",
        "Progress: 100% (195/195 blocks)",
        "Read session is completed successfully.",
        "Update Finished.Press reset button on back of Brevon Module to complete!",
        "TFTP server stoped.",
    };
    // at moves to each line found, so the next line is searched only from there and a line out of
    // order counts as missing. A missing line leaves at where it was.
    qsizetype at = 0;
    for (const QString& line : expected) {
        const qsizetype found = out.indexOf(line, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << line.toStdString() << "\n"
                            << out.toStdString();
        if (found >= 0) at = found;
    }
    // A carriage return would mean a progress line rewritten in place.
    EXPECT_FALSE(out.contains('\r'));
}

TEST_F(CliNetwork, UpgradeFailsClearly) {
    const QString imagePath = WriteImage("fw.bin", 2000);
    // --no-fetch leaves the module to answer but never read the image, so the fourth case can end
    // only by its one-second time-out.
    StartModules({"--mac", "02-00-00-00-00-07", "--ip", "192.168.77.2", "--no-fetch"});
    struct Case {
        const char* name;
        QStringList args;
        const char* error;
    };
    const Case cases[] = {
        {"unknown module",
         {"--device", "02-00-00-00-00-99", "--image", imagePath},
         "no module 02-00-00-00-00-99 answered the search (1 module(s) found)"},
        {"silent address",
         {"--device", "192.168.77.3", "--image", imagePath},
         "no module 192.168.77.3 answered the search (0 module(s) found)"},
        {"missing image",
         {"--device", "192.168.77.2", "--image", dir.filePath("gone.bin")},
         "File is not found!"},
        {"module never fetches",
         {"--device", "192.168.77.2", "--image", imagePath, "--timeout", "1"},
         "upgrade: timed out after 1 s"},
    };
    // Every case must end with status 1 within 15 s and show its reason somewhere on standard
    // error.
    for (const Case& c : cases) {
        cli = StartCli(QStringList{"upgrade", "--host", kPc} + c.args);
        EXPECT_EQ(cli.WaitForExit(15000), 1) << c.name << "\n" << cli.Describe().toStdString();
        EXPECT_TRUE(cli.err.contains(c.error)) << c.name << "\n" << cli.err.toStdString();
    }

    // Port 69 held by another program is found before the search, for one module or several.
    platform::UdpSocket squatter;
    // Port 69 is below 1024, so this bind relies on the root privilege the namespace tests already
    // need. The socket stays open until the test ends.
    ASSERT_TRUE(squatter.Create(kPc, 69));
    for (const QStringList& which : {QStringList{"--device", "02-00-00-00-00-07"},
                                     QStringList{"--all", "--report", dir.filePath("r.json")}}) {
        cli = StartCli(QStringList{"upgrade", "--host", kPc, "--image", imagePath} + which);
        EXPECT_EQ(cli.WaitForExit(5000), 1) << cli.Describe().toStdString();
        // startsWith, not contains: no other line may come before the port error.
        EXPECT_TRUE(
            cli.err.startsWith("tessaly-cli: upgrade: Failed to create TFTP socket! UDP "
                               "port 69: bind 192.168.77.1: Address already in use"))
            << cli.err.toStdString();
        EXPECT_FALSE(cli.out.contains("Upgrade info")) << cli.out.toStdString();
        EXPECT_FALSE(cli.out.contains("Upgrading")) << cli.out.toStdString();
    }
}

// A read request from any address but the module's is not served during its upgrade: the log
// says so once.
TEST_F(CliNetwork, UpgradeIgnoresAStrangersFetch) {
    const QString imagePath = WriteImage("fw.bin", 2000);
    StartModules({"--mac", "02-00-00-00-00-07", "--ip", "192.168.77.2", "--no-fetch"});
    cli = StartCli({"upgrade", "--host", kPc, "--device", "192.168.77.2", "--image", imagePath,
                    "--timeout", "3"});
    // Waits until the request has gone to the module, so the TFTP server is already listening when
    // the stranger asks.
    ASSERT_TRUE(cli.WaitForOutput("Upgrade request for", 10000)) << cli.Describe().toStdString();
    QProcess stranger;
    stranger.start("curl", {"-sS", "-m", "2", "-o", dir.filePath("copy.bin"),
                            QStringLiteral("tftp://%1/fw.bin").arg(kPc)});
    ASSERT_TRUE(stranger.waitForFinished(10000));
    EXPECT_NE(stranger.exitCode(), 0) << "the stranger was served";
    // The module never fetches, so the upgrade can only end by its 3 s time-out.
    EXPECT_EQ(cli.WaitForExit(15000), 1) << cli.Describe().toStdString();
    EXPECT_TRUE(cli.err.contains("upgrade: timed out after 3 s")) << cli.err.toStdString();
    EXPECT_EQ(cli.out.count(QStringLiteral("Ignored a Read request from %1: not a module being "
                                           "upgraded.")
                                .arg(kPc)
                                .toUtf8()),
              1)
        << cli.out.toStdString();
    // The stranger's request must never be logged as a served read.
    EXPECT_FALSE(cli.out.contains("Received a Read request")) << cli.out.toStdString();
}

// Only the image counts: another file of the folder fetched from the module's own address is
// logged and the upgrade goes on, until the module fetches the image.
TEST_F(CliNetwork, UpgradeCountsOnlyTheImageFromTheModule) {
    const QString imagePath = WriteImage("fw.bin", 2000);
    // A copy of this image's bytes, because the next WriteImage replaces image with the bytes of
    // other.bin.
    const QByteArray imageBytes = image;
    WriteImage("other.bin", 3000);
    StartModules({"--mac", "02-00-00-00-00-07", "--ip", "192.168.77.2", "--no-fetch"});
    cli = StartCli({"upgrade", "--host", kPc, "--device", "192.168.77.2", "--image", imagePath,
                    "--timeout", "30"});
    ASSERT_TRUE(cli.WaitForOutput("Upgrade request for", 10000)) << cli.Describe().toStdString();

    // Runs curl in the peer namespace, so the fetch comes from the module's own address. True when
    // curl exits 0.
    const auto fetchFromModule = [&](const QString& name) {
        QByteArray out;
        return peer->Run({"curl", "-sS", "-o", dir.filePath("copy-" + name),
                          QStringLiteral("tftp://%1/%2").arg(kPc, name)},
                         10000, &out) == 0;
    };
    ASSERT_TRUE(fetchFromModule("other.bin"));
    EXPECT_TRUE(
        cli.WaitForOutput("Not counted as the upgrade: 192.168.77.2 fetched \"other.bin\", not the "
                          "image \"fw.bin\".\n",
                          5000))
        << cli.Describe().toStdString();
    EXPECT_EQ(cli.process->state(), QProcess::Running) << cli.Describe().toStdString();
    EXPECT_FALSE(cli.out.contains("Update Finished")) << cli.out.toStdString();

    // Fetching the image itself is what completes the upgrade.
    ASSERT_TRUE(fetchFromModule("fw.bin"));
    EXPECT_EQ(cli.WaitForExit(10000), 0) << cli.Describe().toStdString();
    EXPECT_TRUE(cli.out.contains("Update Finished.")) << cli.out.toStdString();
    // The servers' stop line must be the last thing printed.
    EXPECT_TRUE(cli.out.endsWith("TFTP server stoped.\n")) << cli.out.toStdString();
    QFile copy(dir.filePath("copy-fw.bin"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The copy curl fetched must equal the image written, byte for byte.
    EXPECT_EQ(copy.readAll(), imageBytes);
}

TEST_F(CliNetwork, UpgradeFailsWhenTheModuleDropsTheSession) {
    const QString imagePath = WriteImage("fw.bin", 2000);
    // The module loses power after the first block: five time-outs end the session.
    StartModules({"--mac", "02-00-00-00-00-07", "--ip", "192.168.77.2", "--vanish-after", "1"});
    cli =
        StartCli({"upgrade", "--host", kPc, "--device", "02-00-00-00-00-07", "--image", imagePath});
    // Exit 1, with the abort on standard output and the quoted reason on standard error. The stop
    // line still comes last.
    EXPECT_EQ(cli.WaitForExit(25000), 1) << cli.Describe().toStdString();
    EXPECT_TRUE(cli.out.contains("Read session aborted!")) << cli.out.toStdString();
    EXPECT_TRUE(cli.err.contains("\"Drop session\"")) << cli.err.toStdString();
    EXPECT_TRUE(cli.out.endsWith("TFTP server stoped.\n")) << cli.out.toStdString();
}

TEST_F(CliNetwork, ServeDhcpBootsASimulatedModuleAndAUdhcpcAndTftpClient) {
    const QString imagePath = WriteImage("boot-1.5.bin", 5000);
    const QString leases = dir.filePath("leases.dat");
    // --count 2 ends the serve after two transfers, which the two clients below make.
    cli = StartCli({"serve", "--host", kPc, "--image", imagePath, "--dhcp", "--leases", leases,
                    "--count", "2"});
    // The TFTP line is awaited, but the DHCP line must be the very first line of output. The pool
    // line counts 0 leases because leases.dat does not exist yet.
    ASSERT_TRUE(cli.WaitForOutput(
        "TFTP server @ 192.168.77.1 is running on UDP port 69 successfully.", 5000))
        << cli.Describe().toStdString();
    EXPECT_TRUE(
        cli.out.startsWith("DHCP server @ 192.168.77.1 is running on UDP port 67 successfully.\n"))
        << cli.out.toStdString();
    EXPECT_TRUE(
        cli.out.contains("Pool 192.168.77.2 - 192.168.77.254, server 192.168.77.1, gateway "
                         "0.0.0.0, mask 255.255.255.0, DNS 8.8.8.8, 0 lease(s)"))
        << cli.out.toStdString();

    // A simulated module boots into its loader: address and boot file by DHCP, then the file.
    QByteArray moduleOut;
    // The simulator acts only as a booting loader: no search answers and no upgrade listener. It
    // does DHCP on the peer's interface with a fixed MAC, then the TFTP fetch, and must exit 0
    // within 30 s.
    EXPECT_EQ(peer->Run({TESSALY_BUILD_PATH("tools/modsim/tessaly-modsim"), "--boot", "--no-search",
                         "--no-upgrade", "--boot-interface", peer->peerInterface(), "--mac",
                         "02-00-00-00-00-42"},
                        30000, &moduleOut),
              0)
        << moduleOut.toStdString();
    EXPECT_TRUE(moduleOut.contains("fetched \"boot-1.5.bin\" from 192.168.77.1: 5000 bytes"))
        << moduleOut.toStdString();
    // The loader's copy carries the same digest as the image written.
    EXPECT_TRUE(moduleOut.contains("sha256 " + Sha256(image))) << moduleOut.toStdString();

    // Then a real client, as a loader would: busybox udhcpc, and tftp from the server it names.
    const QString script = dir.filePath("boot.sh");
    const QString fetched = dir.filePath("fetched.bin");
    // The bound line prints the variables udhcpc hands the script, so the address, boot file and
    // server can be compared.
    ASSERT_TRUE(WriteBootScript(script, "bound $ip boot_file=$boot_file siaddr=$siaddr", fetched));
    QByteArray clientOut;
    // -f keeps udhcpc in the foreground, -q quits once bound, -n fails when no lease comes, and -t
    // 3 sends three discovers, -T 3 s apart.
    EXPECT_EQ(peer->Run({"busybox", "udhcpc", "-i", peer->peerInterface(), "-f", "-q", "-n", "-t",
                         "3", "-T", "3", "-s", script},
                        30000, &clientOut),
              0)
        << clientOut.toStdString();
    // .10 went to the simulated module first, so the real client gets the next address, .11.
    EXPECT_TRUE(
        clientOut.contains("bound 192.168.77.11 boot_file=boot-1.5.bin siaddr=192.168.77.1"))
        << clientOut.toStdString();

    // Two transfers: the servers stop and the leases are saved.
    ASSERT_EQ(cli.WaitForExit(10000), 0) << cli.Describe().toStdString();
    QFile f(fetched);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file the real client fetched by tftp must match the image too.
    EXPECT_EQ(Sha256(f.readAll()), Sha256(image));

    // The peer interface's own MAC is the one the real client sends, while the simulator sent the
    // MAC it was given.
    const QByteArray macText = tessaly::test::PeerMac(*peer).toLatin1();
    ASSERT_FALSE(macText.isEmpty());
    for (const QByteArray& line :
         {QByteArray("Assigned IP 192.168.77.10 to device with MAC 02-00-00-00-00-42\n\n"),
          "Received a DHCP request from device with MAC " + macText,
          "Assigned IP 192.168.77.11 to device with MAC " + macText + "\n\n",
          QByteArray("Read session is completed successfully."), QByteArray("TFTP server stoped."),
          QByteArray("DHCP server stoped."), QByteArray("2 transfer(s) completed.")})
        EXPECT_TRUE(cli.out.contains(line)) << line.toStdString() << "\n" << cli.out.toStdString();
    QFile saved(leases);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The lease file holds address$MAC$ for each lease, in the order the leases were assigned.
    EXPECT_EQ(saved.readAll(), "192.168.77.10$02-00-00-00-00-42$192.168.77.11$" + macText + "$");
}

// What --pool, --gateway, --mask and --dns say is what a real client gets, by broadcast.
TEST_F(CliNetwork, ServeOptionsReachARealClientByBroadcast) {
    const QString imagePath = WriteImage("fw.bin", 10);
    // The pool runs from .30 to .40, so the first address handed out is .30. The mask is wider
    // than the interface's /24, to show it is passed on as given.
    cli = StartCli({"serve", "--host", kPc, "--image", imagePath, "--dhcp", "--leases",
                    dir.filePath("l.dat"), "--pool", "192.168.77.30-192.168.77.40", "--gateway",
                    "192.168.77.254", "--mask", "255.255.254.0", "--dns", "192.168.77.53"});
    ASSERT_TRUE(cli.WaitForOutput("is running on UDP port 69", 5000))
        << cli.Describe().toStdString();
    EXPECT_TRUE(
        cli.out.contains("Pool 192.168.77.30 - 192.168.77.40, server 192.168.77.1, gateway "
                         "192.168.77.254, mask 255.255.254.0, DNS 192.168.77.53"))
        << cli.out.toStdString();

    const tessaly::test::ClientScript script(dir.path());
    const tessaly::test::UdhcpcLease lease = tessaly::test::RunUdhcpc(*peer, script);
    ::kill(static_cast<pid_t>(cli.process->processId()), SIGTERM);
    // SIGTERM must end the server with status 0.
    EXPECT_EQ(cli.WaitForExit(5000), 0) << cli.Describe().toStdString();
    ASSERT_EQ(lease.exitCode, 0) << lease.Describe().toStdString() << cli.Describe().toStdString();
    const tessaly::test::LeaseVariables expected{
        {"ip", "192.168.77.30"},     {"siaddr", "192.168.77.1"},   {"serverid", "192.168.77.1"},
        {"subnet", "255.255.254.0"}, {"router", "192.168.77.254"}, {"dns", "192.168.77.53"},
        {"boot_file", "fw.bin"}};
    EXPECT_EQ(tessaly::test::Picked(lease, expected), expected) << script.Calls().toStdString();
    EXPECT_EQ(tessaly::test::Destinations(lease), tessaly::test::kOfferAndAckBroadcast);
}

TEST_F(CliNetwork, ServeKeepsLeasesAcrossAnInterrupt) {
    const QString imagePath = WriteImage("fw.bin", 10);
    struct Case {
        const char* name;
        QString leases;
        int exitCode;
    };
    // Two leases in the lease file's format, written as the default file under the state folder
    // StartCli sets, which is the test's folder.
    const QByteArray kept = "192.168.77.50$02-00-00-00-00-50$192.168.77.51$02-00-00-00-00-51$";
    ASSERT_TRUE(QDir(dir.path()).mkpath("Tessaly"));
    QFile preset(dir.filePath("Tessaly/dhcp.dat"));
    ASSERT_TRUE(preset.open(QIODevice::WriteOnly));
    preset.write(kept);
    preset.close();
    // With the default file, the leases are saved back unchanged and the exit is 0. A --leases
    // path whose folder does not exist cannot be saved, so the exit is 1.
    const Case cases[] = {
        // The default lease file is dhcp.dat in the state folder.
        {"default file", {}, 0},
        {"folder missing", dir.filePath("missing/dhcp.dat"), 1},
    };
    for (const Case& c : cases) {
        QStringList args{"serve", "--host", kPc, "--image", imagePath, "--dhcp"};
        if (!c.leases.isEmpty()) args << "--leases" << c.leases;
        cli = StartCli(args);
        ASSERT_TRUE(cli.WaitForOutput("is running on UDP port 69", 5000))
            << cli.Describe().toStdString();
        ::kill(static_cast<pid_t>(cli.process->processId()), SIGTERM);
        EXPECT_EQ(cli.WaitForExit(5000), c.exitCode) << c.name << "\n"
                                                     << cli.Describe().toStdString();
        // Both stop lines appear in each case, TFTP first, even when the save fails afterwards.
        EXPECT_TRUE(cli.out.contains("TFTP server stoped.\nDHCP server stoped.\n")) << c.name;
    }
    // cli still holds the last case, the failing save, so its error names the lease data.
    EXPECT_TRUE(cli.err.contains("Failed to save DHCP server MAC to IP address mapping data!"))
        << cli.err.toStdString();
    QFile after(preset.fileName());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), kept);
    // The working folder is the test's folder too. The default lease file may appear only under
    // Tessaly/ there, never beside it.
    EXPECT_FALSE(QFile::exists(dir.filePath("dhcp.dat"))) << "nothing in the working folder";
}

// As a user who is not root, only the helper opens ports 67 and 69: a user outside its group is
// told how to join it, and without the helper what is missing.
TEST_F(CliNetwork, ServeSaysWhichPrivilegeIsMissing) {
    const tessaly::test::StagedHelper staged;
    // Without a staged helper, the test is skipped with the helper's own reason.
    if (!staged.ok()) GTEST_SKIP() << staged.error().toStdString();
    const QString imagePath = WriteImage("fw.bin", 10);
    const QString joinTheGroup =
        "only members of the group tessaly may start the servers: add yourself to the group "
        "tessaly: sudo usermod -aG tessaly $USER, then log in again";
    struct Case {
        QString program;
        QStringList extra;
        QString error;
    };
    // The staged CLI run as a user outside the group fails on port 69, or with --dhcp on port 67,
    // and tells the user how to join. The plain CLI names the helper folder it would need.
    const Case cases[] = {
        {staged.Cli(), {}, "serve: Failed to create TFTP socket! UDP port 69: " + joinTheGroup},
        {staged.Cli(),
         {"--dhcp", "--leases", dir.filePath("l.dat")},
         "serve: DHCP server @ 192.168.77.1 did not start: UDP port 67: " + joinTheGroup},
        {Cli(),
         {},
         "UDP port 69: needs root, or the helper " + TESSALY_BUILD_PATH("tools/libexec")},
    };
    for (const Case& c : cases) {
        auto p = std::make_unique<QProcess>();
        // The prefix that runs the program as another user comes first, then the program and its
        // serve arguments.
        const QStringList argv =
            tessaly::test::StagedHelper::AsNobody(false) + QStringList{c.program} +
            QStringList{"serve", "--host", kPc, "--image", imagePath} + c.extra;
        p->start(argv.front(), argv.mid(1));
        cli = Started(std::move(p));
        EXPECT_EQ(cli.WaitForExit(5000), 1) << cli.Describe().toStdString();
        EXPECT_TRUE(cli.err.contains(c.error.toUtf8())) << cli.err.toStdString();
        // Exactly one newline on standard error, so the whole reason is one line.
        EXPECT_EQ(cli.err.count('\n'), 1) << "one line: " << cli.err.toStdString();
    }
}

// A member of the group serves through the helper, the ping check included, and a real client
// boots from it: an address by DHCP, then the image by TFTP.
TEST_F(CliNetwork, ServeThroughTheHelperAsAMemberOfItsGroup) {
    const tessaly::test::StagedHelper staged;
    if (!staged.ok()) GTEST_SKIP() << staged.error().toStdString();
    const QString imagePath = WriteImage("boot.bin", 3000);
    const QString home = dir.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    // A home folder owned by the unprivileged user, who must be able to write the lease file
    // there.
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), tessaly::test::StagedHelper::kNobody, 0),
              0);
    const QString leases = home + "/leases.dat";
    auto p = std::make_unique<QProcess>();
    // env sets HOME for the CLI after the user switch. --count 1 ends the serve after a single
    // transfer.
    const QStringList argv =
        tessaly::test::StagedHelper::AsNobody(true) +
        QStringList{"env",     "HOME=" + home, staged.Cli(), "serve", "--host",  kPc, "--image",
                    imagePath, "--dhcp",       "--leases",   leases,  "--count", "1"};
    p->start(argv.front(), argv.mid(1));
    cli = Started(std::move(p));
    ASSERT_TRUE(cli.WaitForOutput("is running on UDP port 69", 5000))
        << cli.Describe().toStdString();

    const QString fetched = dir.filePath("fetched.bin");
    const QString script = dir.filePath("boot.sh");
    ASSERT_TRUE(WriteBootScript(script, "bound $ip", fetched));
    QByteArray clientOut;
    EXPECT_EQ(peer->Run({"busybox", "udhcpc", "-i", peer->peerInterface(), "-f", "-q", "-n", "-t",
                         "3", "-T", "3", "-s", script},
                        30000, &clientOut),
              0)
        << clientOut.toStdString();
    // The client must get the same first address the earlier serve handed out.
    EXPECT_TRUE(clientOut.contains("bound 192.168.77.10")) << clientOut.toStdString();
    ASSERT_EQ(cli.WaitForExit(10000), 0) << cli.Describe().toStdString();
    QFile f(fetched);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(Sha256(f.readAll()), Sha256(image));
    // The lack of this line is what shows the ping check ran. An empty standard error means
    // nothing else was reported either.
    EXPECT_FALSE(cli.out.contains("without the ping check")) << cli.out.toStdString();
    EXPECT_TRUE(cli.err.isEmpty()) << cli.err.toStdString();
    EXPECT_TRUE(QFile::exists(leases));
}

}  // namespace

namespace {

// Several modules on the module side, each on an address of its own from 192.168.77.100 up.
class CliFleet : public CliNetwork {
protected:
    // Adds .100 to .107 on the peer interface, one address per simulated module. It returns early
    // when the base SetUp skipped or failed, since peer may then not exist.
    void SetUp() override {
        CliNetwork::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (int k = 0; k < 8; ++k)
            ASSERT_EQ(peer->Run({"ip", "addr", "add", ModuleAddress(k) + "/24", "dev",
                                 peer->peerInterface()}),
                      0);
    }
    static QString ModuleAddress(int k) { return QStringLiteral("192.168.77.%1").arg(100 + k); }
    // Module k's MAC, numbered from 1 in two decimal digits: k 0 gives 00-1A-2B-00-00-01, and k 9
    // gives 00-1A-2B-00-00-10.
    static QString ModuleMac(int k) {
        return QStringLiteral("00-1A-2B-00-00-%1").arg(k + 1, 2, 10, QLatin1Char('0'));
    }

    // The modules' fetch lines, by module number (1 up), each with the image's digest.
    int FetchedIntact(int modules) {
        // Waits up to 3 s for the last module's fetch line, then counts the fetch lines of modules
        // 1 to modules that carry the image's digest. The colon after the number keeps module 1
        // from matching module 10.
        module.WaitForOutput(QStringLiteral("upgrade %1: fetched").arg(modules).toUtf8(), 3000);
        int intact = 0;
        for (const QByteArray& line : module.out.split('\n'))
            for (int n = 1; n <= modules; ++n)
                if (line.startsWith(QStringLiteral("upgrade %1: fetched").arg(n).toUtf8()) &&
                    line.contains("sha256 " + Sha256(image)))
                    ++intact;
        return intact;
    }
    // SIGTERM, then up to 3 s for the exit. The next StartModules replaces module, so each case of
    // a loop starts a fresh simulator.
    void StopModules() {
        module.process->terminate();
        module.WaitForExit(3000);
    }
};

TEST_F(CliFleet, ServeSessionsServesFourAtOnceAndMakesTheFifthWait) {
    // 4 << 20 is 4194304 bytes, 4 MiB.
    const QString imagePath = WriteImage("fleet.bin", 4 << 20);
    // --sessions 4 allows four transfers at once, and --count 5 ends the serve after the fifth.
    cli =
        StartCli({"serve", "--host", kPc, "--image", imagePath, "--sessions", "4", "--count", "5"});
    ASSERT_TRUE(cli.WaitForOutput("is running on UDP port 69", 5000))
        << cli.Describe().toStdString();
    // Five modules ask at once; a module whose request is ignored repeats it every 500 ms.
    module = Started(peer->Start({TESSALY_BUILD_PATH("tools/modsim/tessaly-modsim"), "--count", "5",
                                  "--ip", ModuleAddress(0), "--no-search", "--no-upgrade",
                                  "--fetch-from", kPc, "--fetch-file", "fleet.bin",
                                  "--tftp-timeout-ms", "500", "--tftp-retries", "100"}));
    // All five modules must have fetched within 60 s, and the server must then end by its count.
    ASSERT_EQ(module.WaitForExit(60000), 0) << module.Describe().toStdString();
    ASSERT_EQ(cli.WaitForExit(10000), 0) << cli.Describe().toStdString();
    EXPECT_EQ(module.out.count("sha256 " + Sha256(image)), 5) << module.out.toStdString();

    // Four sessions ran at once; the fifth request was taken only after one of them ended.
    const QByteArray out = cli.out;
    // Only lines before the first completion are counted. A request that was ignored is not logged
    // as received, so the count shows how many were taken.
    const qsizetype firstEnd = out.indexOf("Read session is completed successfully.");
    ASSERT_GE(firstEnd, 0) << out.toStdString();
    EXPECT_EQ(out.left(firstEnd).count("Received a Read request from"), 4) << out.toStdString();
    EXPECT_EQ(out.count("Received a Read request from"), 5) << out.toStdString();
    EXPECT_EQ(out.count("Read session is completed successfully."), 5) << out.toStdString();
    // Every line of a session names its client.
    for (int k = 0; k < 5; ++k) {
        // Session lines start with [address], while progress lines start with address: instead.
        const QByteArray client = "[" + ModuleAddress(k).toUtf8() + "] ";
        EXPECT_TRUE(out.contains(client + "Received a Read request from " +
                                 ModuleAddress(k).toUtf8() + " on port"))
            << out.toStdString();
        EXPECT_TRUE(out.contains(client + "Read session is completed successfully."))
            << out.toStdString();
        EXPECT_TRUE(out.contains(ModuleAddress(k).toUtf8() + ": Progress: 100%"))
            << out.toStdString();
    }
    EXPECT_TRUE(out.contains("5 transfer(s) completed.")) << out.toStdString();
}

TEST_F(CliFleet, UpgradeAllEightFourAtATimeWithAReport) {
    const QString imagePath = WriteImage("fw-2.0.bin", 300'000);
    StartModules({"--count", "8", "--ip", ModuleAddress(0), "--name", "Brevon-%n"});
    const QString report = dir.filePath("report.json");
    // The name pattern matches all eight simulated names. They are upgraded four at a time, with a
    // JSON report.
    cli = StartCli({"upgrade", "--host", kPc, "--all", "Brevon-*", "--parallel", "4", "--image",
                    imagePath, "--report", report});
    ASSERT_EQ(cli.WaitForExit(60000), 0) << cli.Describe().toStdString();
    EXPECT_EQ(FetchedIntact(8), 8) << module.Describe().toStdString();

    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonArray modules = QJsonDocument::fromJson(file.readAll(), &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_EQ(modules.size(), 8);
    // Report entries follow module order: module k has name number k + 1, address .100 + k and the
    // MAC from ModuleMac.
    for (int k = 0; k < 8; ++k) {
        const QJsonObject m = modules[k].toObject();
        EXPECT_EQ(m["module"].toString(), QStringLiteral("Brevon-%1").arg(k + 1));
        EXPECT_EQ(m["mac"].toString(), ModuleMac(k));
        EXPECT_EQ(m["address"].toString(), ModuleAddress(k));
        EXPECT_EQ(m["result"].toString(), "ok");
        EXPECT_EQ(m["bytes"].toInteger(), 300'000);
        EXPECT_GT(m["seconds"].toDouble(), 0.0);
        EXPECT_EQ(m["image"].toString(), "fw-2.0.bin");
        EXPECT_EQ(m["sha256"].toString().toUtf8(), Sha256(image));
        EXPECT_TRUE(QDateTime::fromString(m["started"].toString(), Qt::ISODate).isValid())
            << m["started"].toString().toStdString();
        // The table says the same.
        EXPECT_TRUE(QString::fromUtf8(cli.out).contains(QRegularExpression(
            QStringLiteral("Brevon-%1 +%2 +%3 +ok +300000 ")
                .arg(k + 1)
                .arg(ModuleMac(k), QRegularExpression::escape(ModuleAddress(k))))))
            << cli.out.toStdString();
    }
    EXPECT_TRUE(cli.out.contains("8 of 8 module(s) upgraded.")) << cli.out.toStdString();
    // The image line is printed once for the whole run, not once per module.
    EXPECT_EQ(cli.out.count("Image fw-2.0.bin: 300000 bytes, SHA-256 " + Sha256(image)), 1)
        << cli.out.toStdString();

    // The history holds one line per module, naming it and what it was sent.
    cli = StartCli({"history", "--json"});
    // The history is read from the state folder StartCli sets, which only this test's runs have
    // written to.
    ASSERT_EQ(cli.WaitForExit(5000), 0) << cli.Describe().toStdString();
    const QJsonArray history = QJsonDocument::fromJson(cli.out).array();
    ASSERT_EQ(history.size(), 8) << cli.Describe().toStdString();
    QSet<QString> names;
    for (const QJsonValue& line : history) {
        const QJsonObject record = line.toObject();
        names.insert(record["module"].toString());
        EXPECT_EQ(record["address"], record["client"]);
        EXPECT_TRUE(record["mac"].toString().startsWith("00-1A-2B-00-00-0"));
        EXPECT_EQ(record["image"].toString(), "fw-2.0.bin");
        EXPECT_EQ(record["size"].toInteger(), 300'000);
        EXPECT_EQ(record["sha256"].toString().toUtf8(), Sha256(image));
        EXPECT_EQ(record["result"].toString(), "completed");
        EXPECT_EQ(record["bytes"].toInteger(), 300'000);
    }
    EXPECT_EQ(names.size(), 8);
    EXPECT_TRUE(names.contains("Brevon-8"));
    // Never more than four sessions at once: the fifth request goes out after a session ended.
    const qsizetype firstEnd = cli.out.indexOf("Read session is completed successfully.");
    EXPECT_LE(cli.out.left(firstEnd).count("Received a Read request from"), 4);
}

// A fleet module that fetches another file of the folder is not upgraded by it; its fetch of
// the image, within the ask time-out, is what counts.
TEST_F(CliFleet, UpgradeCountsOnlyTheImage) {
    const QString imagePath = WriteImage("fw.bin", 3000);
    WriteImage("other.bin", 2000);
    StartModules({"--count", "1", "--ip", ModuleAddress(0), "--no-fetch"});
    cli = StartCli({"upgrade", "--host", kPc, "--device", ModuleAddress(0), "--image", imagePath,
                    "--report", dir.filePath("report.json")});
    ASSERT_TRUE(cli.WaitForOutput("request sent", 10000)) << cli.Describe().toStdString();
    // A second simulator at the module's address, run in the peer namespace, fetches one named
    // file from the PC and must exit 0. The module started above never fetches by itself.
    const auto fetch = [&](const QString& name) {
        QByteArray out;
        EXPECT_EQ(peer->Run({TESSALY_BUILD_PATH("tools/modsim/tessaly-modsim"), "--no-search",
                             "--no-upgrade", "--ip", ModuleAddress(0), "--fetch-from", kPc,
                             "--fetch-file", name},
                            10000, &out),
                  0)
            << out.toStdString();
    };
    fetch("other.bin");
    EXPECT_TRUE(
        cli.WaitForOutput("Not counted as the upgrade: 192.168.77.100 fetched "
                          "\"other.bin\", not the image \"fw.bin\".",
                          5000))
        << cli.Describe().toStdString();
    // Fetching the other file left the upgrade running.
    EXPECT_EQ(cli.process->state(), QProcess::Running) << cli.Describe().toStdString();

    fetch("fw.bin");
    EXPECT_EQ(cli.WaitForExit(10000), 0) << cli.Describe().toStdString();
    // Fetching the image is what completes it.
    EXPECT_TRUE(cli.out.contains("1 of 1 module(s) upgraded.")) << cli.out.toStdString();
}

// One module misbehaves, or a module is named that no search finds: exit 1, with that module's
// reason in the table and the report, and the others upgraded.
TEST_F(CliFleet, UpgradeNamesEachFailedModuleAndWhy) {
    const QString imagePath = WriteImage("fw.bin", 200'000);
    struct Case {
        const char* name;
        QStringList modsim;
        QStringList cli;
        int exitCode;
        QStringList expectedResults;  // per report entry, in order: "ok" or part of the reason
    };
    // Each case starts four modules from .100. Results follow report order, and each is compared
    // with the whole result text.
    const Case cases[] = {
        {"--device twice",
         {},
         {"--device", ModuleMac(0), "--device", ModuleAddress(3)},
         0,
         {"ok", "ok"}},
        {"one module vanishes",
         {"--faulty-module", "3", "--vanish-after", "5"},
         {"--all", "--parallel", "2"},
         1,
         {"ok", "ok", "no answer from the module: session dropped (\"Drop session\")", "ok"}},
        {"one module never asks",
         {"--faulty-module", "2", "--no-fetch"},
         {"--name", "MOD-*", "--parallel", "4", "--ask-timeout", "2"},
         1,
         {"ok", "never asked for the image", "ok", "ok"}},
        {"a module no search finds",
         {},
         {"--device", ModuleAddress(1), "--device", "02-00-00-00-00-99"},
         1,
         {"ok", "did not answer the search"}},
    };
    for (const Case& c : cases) {
        // Each case starts its own simulator, and StopModules at the end of the loop ends it
        // before the next case.
        StartModules(QStringList{"--count", "4", "--ip", ModuleAddress(0)} + c.modsim);
        const QString report = dir.filePath("report.json");
        // A report left by an earlier case is removed, so an unwritten report fails the open
        // below.
        QFile::remove(report);
        cli = StartCli(
            QStringList{"upgrade", "--host", kPc, "--image", imagePath, "--report", report} +
            c.cli);
        EXPECT_EQ(cli.WaitForExit(60000), c.exitCode) << c.name << "\n"
                                                      << cli.Describe().toStdString();
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
        ASSERT_EQ(entries.size(), c.expectedResults.size()) << c.name;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QJsonObject entry = entries[i].toObject();
            const QString& expected = c.expectedResults[i];
            EXPECT_EQ(entry["result"].toString(), expected) << c.name << " entry " << i;
            // Only an ok entry may report all 200000 bytes, and a failed entry must report any
            // other count.
            EXPECT_EQ(entry["bytes"].toInteger() == 200'000, expected == "ok") << c.name;
            // The table's line for the module carries the same reason.
            EXPECT_TRUE(cli.out.contains(expected.toUtf8())) << c.name;
        }
        StopModules();
    }
}

}  // namespace
