// The upgrade history's file: its lines, how they are appended, and how they read back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include "platform/StateFolder.h"
#include "upgrade/history/ImageFingerprint.h"
#include "upgrade/history/UpgradeHistory.h"

using namespace upgrade_history;

namespace {

// Returns the file's bytes, or the text unreadable when it cannot be opened, so a missing file
// fails the comparisons instead of matching an empty expectation.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
}

// Builds a record with fixed values apart from the module name, result and byte count; the end
// time carries a -05:00 offset, so the line shows a zone other than UTC.
TransferRecord Record(const QString& module, const QString& result, qint64 bytes) {
    TransferRecord r;
    r.ended = QDateTime(QDate(2026, 12, 13), QTime(10, 15, 2), QTimeZone(-5 * 3600));
    r.moduleName = module;
    r.moduleMac = QStringLiteral("00-1A-2B-00-00-01");
    r.moduleAddress = r.client = QStringLiteral("192.168.1.21");
    r.image = {QStringLiteral("fw-1.5.bin"), 1200, QString(64, QLatin1Char('c')), {}};
    r.result = result;
    r.bytes = bytes;
    // A quarter second is written with three decimals, as 0.250 in the expected line below.
    r.seconds = 0.25;
    return r;
}

TEST(UpgradeHistory, ALineNamesTheTimeTheModuleAndWhatItWasSent) {
    EXPECT_EQ(HistoryHeader(),
              "time,module,mac,address,client,image,size,sha256,result,bytes,seconds\n");
    EXPECT_EQ(HistoryLine(Record("MOD-1", "completed", 1200)),
              "2026-12-13T10:15:02-05:00,MOD-1,00-1A-2B-00-00-01,192.168.1.21,192.168.1.21,"
              "fw-1.5.bin,1200," +
                  QByteArray(64, 'c') + ",completed,1200,0.250\n");
    // A name off the network stays on its line and in its cell, and is no formula.
    const QByteArray hostile = HistoryLine(Record("=cmd|'/c calc'!A1,\n\"x\"", "completed", 1200));
    EXPECT_EQ(hostile.count('\n'), 1);
    EXPECT_TRUE(hostile.contains(",\"'=cmd|'/c calc'!A1, \"\"x\"\"\",")) << hostile.toStdString();
}

TEST(UpgradeHistory, LinesAreAppendedUnderOneHeaderAndReadBackAsJson) {
    QTemporaryDir dir;
    const QString path = dir.filePath("state/Tessaly/history.csv");  // folders made as needed
    ASSERT_EQ(AppendToHistory(Record("MOD-1", "completed", 1200), path), "");
    // A comma in the module name forces that cell into quotes, and the JSON read-back must give
    // a,b back whole.
    ASSERT_EQ(AppendToHistory(Record("a,b", "failed: no answer from the module", 512), path), "");
    const QByteArray csv = ReadAll(path);
    EXPECT_TRUE(csv.startsWith(HistoryHeader()));
    EXPECT_EQ(csv.count("time,module"), 1);
    // One header line plus two record lines give three newlines.
    EXPECT_EQ(csv.count('\n'), 3);

    const QJsonArray records = QJsonDocument::fromJson(HistoryAsJson(csv)).array();
    ASSERT_EQ(records.size(), 2);
    const QJsonObject second = records[1].toObject();
    EXPECT_EQ(second["module"].toString(), "a,b");
    EXPECT_EQ(second["result"].toString(), "failed: no answer from the module");
    EXPECT_EQ(second["bytes"], QJsonValue(512));
    EXPECT_EQ(second["size"], QJsonValue(1200));
    EXPECT_EQ(second["seconds"], QJsonValue(0.25));
    EXPECT_EQ(second["time"].toString(), "2026-12-13T10:15:02-05:00");
    // A file holding only the header reads back as an empty JSON array.
    EXPECT_EQ(HistoryAsJson(HistoryHeader()), "[]\n");
}

TEST(UpgradeHistory, WhatIsNoFileIsRefusedWithTheReasonAndLeftAlone) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("history.csv");
    ASSERT_TRUE(QDir().mkdir(folder));
    // AppendToHistory returns an empty string on success and otherwise a reason naming what the
    // path is, here a folder and then a FIFO.
    EXPECT_TRUE(AppendToHistory(Record("MOD-1", "completed", 1200), folder).contains("a folder"));
    const QString fifo = dir.filePath("fifo.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(AppendToHistory(Record("MOD-1", "completed", 1200), fifo).contains("a FIFO"));
}

TEST(UpgradeHistory, TheFileLivesInTheStateFolder) {
    // The variable is saved and put back at the end so later tests see the original environment.
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/tmp/state-of-test");
    EXPECT_EQ(HistoryFilePath(), "/tmp/state-of-test/Tessaly/history.csv");
    // A relative XDG_STATE_HOME is ignored, as XDG folders must be absolute.
    qputenv("XDG_STATE_HOME", "relative/state");
    // With the relative value ignored, the folder falls back to .local/state under the home
    // folder.
    EXPECT_EQ(platform::StateFolder(), QDir::homePath() + "/.local/state/Tessaly");
    qputenv("XDG_STATE_HOME", saved);
}

TEST(ImageFingerprint, NameSizeAndDigestOrWhyNot) {
    QTemporaryDir dir;
    QFile image(dir.filePath("fw.bin"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write("abc");
    image.close();
    const ImageFingerprint fp = FingerprintImage(image.fileName());
    ASSERT_TRUE(fp.ok()) << fp.error.toStdString();
    EXPECT_EQ(fp.name, "fw.bin");
    EXPECT_EQ(fp.size, 3);
    // The expected value is the standard SHA-256 of the three bytes abc, in lowercase hex.
    EXPECT_EQ(fp.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The log line ends with a carriage return and line feed, not a bare newline.
    EXPECT_EQ(FingerprintLogLine(fp),
              "Image fw.bin: 3 bytes, SHA-256 "
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\r\n");

    // A folder, a missing path and a FIFO each make ok() false with an error saying why; the
    // missing case ends in the system's text for that error.
    const ImageFingerprint folder = FingerprintImage(dir.path());
    EXPECT_FALSE(folder.ok());
    EXPECT_TRUE(folder.error.contains("it is a folder")) << folder.error.toStdString();
    EXPECT_TRUE(
        FingerprintImage(dir.filePath("missing.bin")).error.endsWith("No such file or directory"));
    const QString fifo = dir.filePath("fifo.bin");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(FingerprintImage(fifo).error.endsWith("it is not a regular file"));
}

}  // namespace
