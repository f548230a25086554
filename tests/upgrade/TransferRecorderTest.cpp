// The history as a real TFTP client's fetches leave it: the recorder follows a running TftpHost
// in a private network namespace.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "platform/UdpSocket.h"
#include "tests/support/NetNamespace.h"
#include "upgrade/history/TransferRecorder.h"
#include "upgrade/history/UpgradeHistory.h"
#include "upgrade/tftp/TftpHost.h"

using tessaly::test::PumpEventsUntil;
using tessaly::test::RunCommand;

namespace {

QJsonArray History(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(upgrade_history::HistoryAsJson(f.readAll())).array();
}

// A completed fetch of another file of the folder is no transfer of the image: not recorded.
TEST(TransferRecorder, RecordsACompletedFetchAndOneTheStopCutOff) {
    TESSALY_REQUIRE_NETNS();
    ASSERT_EQ(RunCommand({"ip", "link", "set", "lo", "up"}), 0);
    QTemporaryDir root, downloads;
    const QString history = root.filePath("state/history.csv");
    // Larger than what is read at once: the digest comes from the worker thread.
    QByteArray image(TransferRecorder::kReadAtOnceBytes + 1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); ++i) image[i] = char(i * 7);
    QFile file(root.filePath("fw.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    const QString sha256 = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();

    auto host = std::make_unique<TftpHost>();
    ASSERT_TRUE(host->Start("127.0.0.1", root.path())) << host->LastError().toStdString();
    QString log;
    new TransferRecorder(
        *host, file.fileName(), [&](const QString& text) { log += text; },
        [](const QString& client) {
            return TransferRecorder::Module{"MOD-1", "00-1A-2B-00-00-01", client};
        },
        history);
    ASSERT_TRUE(PumpEventsUntil([&] { return log.contains("SHA-256"); }, 5000));
    EXPECT_EQ(
        log,
        QStringLiteral("Image fw.bin: %1 bytes, SHA-256 %2\r\n").arg(image.size()).arg(sha256));

    QFile notes(root.filePath("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not the image\n");
    notes.close();
    QProcess client;
    client.start("tftp", {"-m", "binary", "127.0.0.1", "-c", "get", "notes.txt",
                          downloads.filePath("notes.txt")});
    ASSERT_TRUE(PumpEventsUntil([&] { return client.state() == QProcess::NotRunning; }, 20000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAll().toStdString();
    PumpEventsUntil([] { return false; }, 100);  // the session's end is queued

    // tftp-hpa fetches the image while the event loop serves it.
    client.start(
        "tftp", {"-m", "binary", "127.0.0.1", "-c", "get", "fw.bin", downloads.filePath("fw.bin")});
    ASSERT_TRUE(PumpEventsUntil([&] { return client.state() == QProcess::NotRunning; }, 20000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAll().toStdString();
    ASSERT_TRUE(PumpEventsUntil([&] { return History(history).size() == 1; }, 3000));

    // A second client asks and then goes quiet; the server stops under it.
    platform::UdpSocket quiet;
    ASSERT_TRUE(quiet.Create("127.0.0.2", 0));
    const QByteArray request("\0\1fw.bin\0octet\0", 16);
    quiet.SendTo(request.constData(), int(request.size()), QStringLiteral("127.0.0.1"), 69);
    ASSERT_TRUE(PumpEventsUntil([&] { return host->SessionActive(); }, 3000));
    PumpEventsUntil([] { return false; }, 100);  // the opening is queued
    host.reset();

    const QJsonArray records = History(history);
    ASSERT_EQ(records.size(), 2);
    const QJsonObject done = records[0].toObject();
    EXPECT_EQ(done["module"].toString(), "MOD-1");
    EXPECT_EQ(done["client"].toString(), "127.0.0.1");
    EXPECT_EQ(done["image"].toString(), "fw.bin");
    EXPECT_EQ(done["size"].toInteger(), image.size());
    EXPECT_EQ(done["sha256"].toString(), sha256);
    EXPECT_EQ(done["result"].toString(), "completed");
    EXPECT_EQ(done["bytes"].toInteger(), image.size());
    const QJsonObject cut = records[1].toObject();
    EXPECT_EQ(cut["client"].toString(), "127.0.0.2");
    EXPECT_EQ(cut["result"].toString(), "failed: the server stopped");
    EXPECT_EQ(cut["bytes"].toInteger(), 512);
}

}  // namespace
