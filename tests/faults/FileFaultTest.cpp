// The lease file and Main.ini as the field leaves them: junk, huge, cut short or unreadable.
// Loading must neither crash nor hang, and what loads must still drive the DHCP server.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <iostream>

#include "platform/IniFile.h"
#include "platform/RegularFile.h"
#include "tests/dhcp/DhcpTestPackets.h"
#include "tests/faults/FaultSupport.h"
#include "upgrade/dhcp/DhcpProtocol.h"
#include "upgrade/dhcp/DhcpServer.h"
#include "upgrade/dhcp/LeaseFile.h"
#include "upgrade/dhcp/LeaseTable.h"

namespace {

QByteArray Junk(int size, uint32_t seed) {
    QByteArray bytes(size, '\0');
    QRandomGenerator random(seed);
    for (char& c : bytes) c = static_cast<char>(random.bounded(256));
    return bytes;
}

QByteArray ValidLeases(int rows) {
    QByteArray text;
    char row[64];
    for (int i = 0; i < rows; ++i) {
        const int a = (i >> 16) & 0xFF, b = (i >> 8) & 0xFF, c = i & 0xFF;
        text.append(row, std::snprintf(row, sizeof row, "10.%d.%d.%d$02-00-00-%02X-%02X-%02X$", a,
                                       b, c, a, b, c));
    }
    return text;
}

// A module listed in the file gets its listed address; a new one gets a pool address.
void ExpectServerStillWorks(LeaseTable& leases) {
    int64_t now = 0;
    DhcpServer server(leases);
    // Nobody answers the ping check.
    const auto handle = [&](const QByteArray& request) {
        DhcpOutcome outcome = server.HandleRequest(request, now);
        while (outcome.probe) outcome = server.OnProbeResult(*outcome.probe, false, now);
        return outcome;
    };
    DhcpSettings settings;
    settings.start = dhcptest::Ip("192.168.77.10");
    settings.end = dhcptest::Ip("192.168.77.20");
    ASSERT_TRUE(server.Start(settings, "192.168.77.1", "fw.bin").isEmpty());
    const platform::MacAddress listed = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    const bool hasListed =
        leases.Count() > 1 && platform::FormatMac(leases.At(1).mac) == "02-00-00-00-00-01";
    DhcpOutcome outcome = handle(dhcptest::MakeRequest(listed, dhcp::kDhcpDiscover));
    ASSERT_GT(outcome.replyLength, 0);
    if (hasListed) {
        EXPECT_EQ(dhcptest::U32At(QByteArray(reinterpret_cast<const char*>(server.Buffer()), 300),
                                  dhcp::kOffsetYiaddr),
                  platform::ParseDottedQuad(platform::FormatIPv4(leases.At(1).address)));
    }
    now += DhcpServer::kOfferLifetimeMs;
    const platform::MacAddress stranger = {0x02, 0xAB, 0xCD, 0xEF, 0x00, 0x01};
    outcome = handle(dhcptest::MakeRequest(stranger, dhcp::kDhcpDiscover));
    EXPECT_GT(outcome.replyLength, 0);
}

class FaultFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
};

struct Refusal {
    QString reason;
    bool missing = false;
};

// The two files the program keeps, each behind the calls that read and write it.
struct KeptFile {
    const char* name;
    // Reads the file at path into a store that holds something already, which a refused read
    // must leave as it was.
    std::function<Refusal(const QString& path)> readRefused;
    std::function<bool(const QString& path)> write;
    // The lease file's refusal says why; Main.ini falls back to its defaults without a word.
    bool saysWhy;
    // Main.ini is read before a key is written back, so a file refused for reading is refused
    // for writing too; the lease file is written whole.
    bool writeReadsFirst;
};

const KeptFile kKeptFiles[] = {
    {"dhcp.dat",
     [](const QString& path) {
         LeaseTable leases;
         leases.Append({.address = 0x0A000001, .mac = {2, 0, 0, 0, 0, 1}});
         const LeaseFileResult result = LoadLeases(leases, path);
         EXPECT_FALSE(result.ok);
         EXPECT_FALSE(result.reason.isEmpty());
         EXPECT_EQ(leases.Count(), 1);
         return Refusal{result.reason, result.missing};
     },
     [](const QString& path) {
         LeaseTable leases;
         leases.Append({.address = 0x0A000001, .mac = {2, 0, 0, 0, 0, 1}});
         return SaveLeases(leases, path).ok;
     },
     true, false},
    {"Main.ini",
     [](const QString& path) {
         EXPECT_EQ(platform::ReadIniString(path, "Path", "Path", "fallback"), "fallback");
         return Refusal{};
     },
     [](const QString& path) { return platform::WriteIniString(path, "Path", "Path", "/tmp"); },
     false, true},
};

}  // namespace

TEST_F(FaultFiles, LeaseFileOfJunkOrCutShortLoadsAndServes) {
    const QByteArray valid = ValidLeases(3);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QList<Case> cases = {
        {"random bytes", Junk(256 * 1024, 1)},
        {"random bytes and field ends", Junk(64 * 1024, 2).replace('\x7f', '$')},
        {"no field end at all", QByteArray(100000, 'x')},
        {"only field ends", QByteArray(100001, '$')},
        {"zero bytes and line ends", QByteArray("192.168.77.10\0\r\n$\0\0$\n$", 23)},
        {"MAC fields of every length", "1.2.3.4$0$1.2.3.5$02-00-00-00-00-01-FF$1.2.3.6$02-00$"},
    };
    for (qsizetype cut = 0; cut <= valid.size(); cut += 7)
        cases.append({"cut short", valid.left(cut)});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
        const QString path = faults::WriteFile(dir.path(), "dhcp.dat", c.bytes);
        LeaseTable leases;
        const LeaseFileResult loaded = LoadLeases(leases, path);
        ASSERT_TRUE(loaded.ok);
        EXPECT_EQ(leases.Count() + loaded.leftOut, (c.bytes.count('$') + 1) / 2);
        ExpectServerStillWorks(leases);
    }
}

// No pool needs more than a /16 of leases: a larger file is refused whole and left as it is.
TEST_F(FaultFiles, HugeLeaseFileIsRefusedAndTheLargestThatLoadsServes) {
    const QByteArray huge = ValidLeases(300000);  // about 9 MB
    const QString path = faults::WriteFile(dir.path(), "dhcp.dat", huge);
    LeaseTable leases;
    const LeaseFileResult refused = LoadLeases(leases, path);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.reason.contains(QString::number(huge.size())))
        << refused.reason.toStdString();
    EXPECT_EQ(leases.Count(), 0);
    EXPECT_EQ(QFileInfo(path).size(), huge.size());

    const QByteArray largest = ValidLeases(kMaxLeaseRows);
    faults::WriteFile(dir.path(), "dhcp.dat", largest);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(LoadLeases(leases, path).ok);
    const qint64 loadMs = clock.elapsed();
    ASSERT_EQ(leases.Count(), kMaxLeaseRows);
    clock.restart();
    ExpectServerStillWorks(leases);
    std::cout << "[ figures  ] " << largest.size() << " bytes, " << kMaxLeaseRows
              << " leases: loaded in " << loadMs << " ms, two requests answered in "
              << clock.elapsed() << " ms\n";
}

// A folder where the file should be: reading leaves what was held and says why where it can;
// writing fails.
TEST_F(FaultFiles, UnreadableFilesLeaveWhatWasHeld) {
    for (const KeptFile& kept : kKeptFiles) {
        SCOPED_TRACE(kept.name);
        const QString folder = dir.filePath(kept.name);
        ASSERT_TRUE(QDir().mkdir(folder));
        kept.readRefused(folder);
        EXPECT_FALSE(kept.write(folder));
    }
}

TEST_F(FaultFiles, MainIniOfJunkHugeOrCutShortReadsWithoutACrash) {
    const QByteArray valid = "[Path]\r\nPath=/home/tech/firmware\r\n[File]\r\nFile=fw.bin\r\n";
    QByteArray huge;
    for (int i = 0; i < 200000; ++i) huge += "[Section" + QByteArray::number(i) + "]\nKey=value\n";
    huge += "[Path]\nPath=" + QByteArray(100000, 'p') + "\n";  // ~4 MB, a value far too long
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QList<Case> cases = {
        {"random bytes", Junk(256 * 1024, 3)},
        {"random lines", Junk(64 * 1024, 4).replace('\x7f', '\n').replace('\x7e', '[')},
        {"huge", huge},
        {"zero bytes", QByteArray(4096, '\0')},
        {"one endless line", QByteArray(1 << 20, '=')},
    };
    for (qsizetype cut = 0; cut <= valid.size(); ++cut)
        cases.append({"cut short", valid.left(cut)});

    QElapsedTimer clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
        const QString path = faults::WriteFile(dir.path(), "Main.ini", c.bytes);
        clock.restart();
        const QString folder = platform::ReadIniString(path, "Path", "Path");
        const QString file = platform::ReadIniString(path, "File", "File");
        EXPECT_LT(clock.elapsed(), 10000);
        // Writing a key back leaves a file that reads it.
        ASSERT_TRUE(platform::WriteIniString(path, "File", "File", "new.bin"));
        EXPECT_EQ(platform::ReadIniString(path, "File", "File"), "new.bin");
        if (QByteArray(c.name) == "huge") {
            EXPECT_EQ(folder, QString(100000, u'p'));  // read whole
            std::cout << "[ figures  ] " << c.bytes.size()
                      << "-byte Main.ini read and rewritten in " << clock.elapsed() << " ms\n";
        }
    }
}

// `truncate -s 1T dhcp.dat` (or Main.ini) must not take the program down, nor tens of GiB
// freeze it: a file over the limit is refused at once and left as it is.
TEST_F(FaultFiles, HugeSparseFilesAreRefusedWithoutReadingThem) {
    const qint64 limit = platform::kMaxRegularFileSize;
    for (const qint64 size : {qint64(1) << 40, qint64(20) << 30, limit + 1}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        for (const KeptFile& kept : kKeptFiles) {
            SCOPED_TRACE(kept.name);
            const QString path = dir.filePath(kept.name);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
            file.close();
            QElapsedTimer clock;
            clock.start();
            const Refusal refusal = kept.readRefused(path);
            if (kept.saysWhy) {
                EXPECT_FALSE(refusal.missing);
                EXPECT_TRUE(refusal.reason.contains(path) && refusal.reason.contains("larger"))
                    << refusal.reason.toStdString();
            }
            if (kept.writeReadsFirst) {
                EXPECT_FALSE(kept.write(path));
            }
            EXPECT_LT(clock.elapsed(), 1000);
            EXPECT_EQ(QFileInfo(path).size(), size) << "left as it was";
            QFile::remove(path);
        }
    }
    // Up to the lease file's own limit a file loads.
    const QString path = dir.filePath("dhcp.dat");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(kMaxLeaseFileBytes));
    file.close();
    LeaseTable leases;
    EXPECT_TRUE(LoadLeases(leases, path).ok);
}
