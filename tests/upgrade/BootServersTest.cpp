// The stop a second after a module has its image, on loopback inside the test's own namespace.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/NetNamespace.h"
#include "tests/upgrade/SlowTftpClient.h"
#include "upgrade/BootServers.h"

using tessaly::test::PumpEventsUntil;
using upgrade_test::Fetch;
using upgrade_test::SlowTftpClient;

namespace {

// What a second client does while the module fetches the image.
enum class Other { None, FetchesSlowly, GivesUp };

}  // namespace

// The servers stop a second after the module has its image; a session that still runs then is
// not cut, and they stop a second after it ends, however it ends.
TEST(BootServers, StopASecondAfterTheImageUnlessASessionStillRuns) {
    TESSALY_REQUIRE_NETNS();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray image(700, 'i');
    QFile file(dir.filePath("fw.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    ASSERT_TRUE(QFile::copy(file.fileName(), dir.filePath("other.bin")));

    const struct {
        const char* name;
        Other other;
    } cases[] = {
        {"no other session", Other::None},
        {"another session completes after the second", Other::FetchesSlowly},
        {"another session ends in an error after the second", Other::GivesUp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BootServers servers;
        servers.SetImageFile("fw.bin");
        // The other is a second module, fetching a file that is not the image.
        servers.SetModuleAddresses({"127.0.0.1", "127.0.0.2"});
        ASSERT_TRUE(servers.StartTftp("127.0.0.1", dir.path(), 2))
            << servers.TftpError().toStdString();
        QElapsedTimer clock;
        clock.start();
        qint64 deliveredAt = -1, stoppedAt = -1;
        QObject::connect(&servers, &BootServers::imageDelivered, &servers, [&] {
            deliveredAt = clock.elapsed();
            servers.StopLater();
        });
        QObject::connect(&servers, &BootServers::stoppedLater, &servers,
                         [&] { stoppedAt = clock.elapsed(); });

        SlowTftpClient other("127.0.0.2");
        if (c.other != Other::None) {
            other.Request("other.bin");
            ASSERT_TRUE(other.Data(1));
        }
        SlowTftpClient module("127.0.0.1");
        ASSERT_EQ(Fetch(module), image);
        ASSERT_TRUE(PumpEventsUntil([&] { return deliveredAt >= 0; }, 3000));
        qint64 lastEnd = deliveredAt;
        if (c.other != Other::None) {
            PumpEventsUntil([] { return false; }, 1500);
            EXPECT_TRUE(servers.TftpRunning()) << "the other session was cut";
            EXPECT_TRUE(servers.StopLaterPending());
            if (c.other == Other::GivesUp) {
                other.Error();
            } else {
                other.Ack(1);
                ASSERT_TRUE(other.Data(2));
                other.Ack(2);
            }
            ASSERT_TRUE(PumpEventsUntil([&] { return !servers.SessionActive(); }, 3000));
            lastEnd = clock.elapsed();
        }
        ASSERT_TRUE(PumpEventsUntil([&] { return stoppedAt >= 0; }, 5000));
        EXPECT_GE(stoppedAt - lastEnd, 900);
        EXPECT_FALSE(servers.TftpRunning());
        EXPECT_FALSE(servers.StopLaterPending());
    }
}
