/*
 * Checks the three outputs of FormatDeviceList for the same three rows: an aligned table, CSV and
 * JSON. The rows carry hostile module names, so the way each format keeps them from breaking lines
 * or reaching the terminal is pinned down byte for byte.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tools/cli/DeviceListFormat.h"

using namespace cli;
using discovery::DeviceRowTexts;

namespace {

DeviceRowTexts Row(int number, const QString& name, int port) {
    DeviceRowTexts row;
    row.number = QString::number(number);
    row.name = name;
    row.mac = QStringLiteral("00-1A-2B-00-00-0%1").arg(number);
    row.dhcp = QStringLiteral("Disable");
    row.ip = QStringLiteral("192.168.77.%1").arg(99 + number);
    row.portValue = port;
    row.port = QString::number(port);
    row.mode = QStringLiteral("Server");
    row.status = QStringLiteral("Idle");
    return row;
}

// Module names are bytes from the network: a comma, a quote, a line break or an escape
// sequence must not break a line or reach the terminal.
const QList<DeviceRowTexts> kRows = {Row(1, "MOD-1", 4001), Row(2, "a,\"b\"\n\x1b[2J", 80),
                                     Row(3, "=HYPERLINK(\"x\")", 4001)};

// Control bytes are shown as \xNN escapes. The name column widens to the longest escaped name, 16
// characters for row 2, plus two spaces.
TEST(DeviceListFormat, TableAlignsColumnsUnderTheHeadings) {
    const QByteArray table = FormatDeviceList(kRows, OutputFormat::Table);
    EXPECT_EQ(
        table.toStdString(),
        "NO.  Device Name       MAC Address        DHCP     IP              Port  Mode    Status\n"
        "1    MOD-1             00-1A-2B-00-00-01  Disable  192.168.77.100  4001  Server  Idle\n"
        "2    a,\"b\"\\x0a\\x1b[2J  00-1A-2B-00-00-02  Disable  192.168.77.101  80    Server  "
        "Idle\n"
        "3    =HYPERLINK(\"x\")   00-1A-2B-00-00-03  Disable  192.168.77.102  4001  Server  "
        "Idle\n");
}

// Fields holding a comma, a quote or a line break are quoted, with inner quotes doubled. A leading
// '=' gets an apostrophe in front, so a spreadsheet does not treat the name as a formula.
TEST(DeviceListFormat, CsvQuotesWhatNeedsItAndGuardsFormulas) {
    EXPECT_EQ(
        FormatDeviceList(kRows, OutputFormat::Csv).toStdString(),
        "NO.,Device Name,MAC Address,DHCP,IP,Port,Mode,Status\n"
        "1,MOD-1,00-1A-2B-00-00-01,Disable,192.168.77.100,4001,Server,Idle\n"
        "2,\"a,\"\"b\"\"\n\x1b[2J\",00-1A-2B-00-00-02,Disable,192.168.77.101,80,Server,Idle\n"
        "3,\"'=HYPERLINK(\"\"x\"\")\",00-1A-2B-00-00-03,Disable,192.168.77.102,4001,Server,Idle\n");
    // With no module a spreadsheet still gets the heading line.
    EXPECT_EQ(FormatDeviceList({}, OutputFormat::Csv),
              "NO.,Device Name,MAC Address,DHCP,IP,Port,Mode,Status\n");
}

// dhcp is taken from dhcpEnabled, not from the DHCP text, so setting both here shows the boolean.
// no and port come out as numbers, and names keep their raw bytes.
TEST(DeviceListFormat, JsonKeepsNumbersAndFlagsAsSuchAndNamesWhole) {
    QList<DeviceRowTexts> rows = kRows;
    rows[0].dhcp = QStringLiteral("Enable");
    rows[0].dhcpEnabled = true;
    const QJsonArray modules =
        QJsonDocument::fromJson(FormatDeviceList(rows, OutputFormat::Json)).array();
    ASSERT_EQ(modules.size(), 3);
    const QJsonObject second = modules[1].toObject();
    EXPECT_EQ(second["no"].toInt(), 2);
    EXPECT_EQ(second["port"].toInt(), 80);
    EXPECT_EQ(second["name"].toString(), QString("a,\"b\"\n\x1b[2J"));
    EXPECT_EQ(modules[0].toObject()["dhcp"], QJsonValue(true));
    EXPECT_EQ(second["dhcp"], QJsonValue(false));
    for (const char* key : {"mac", "ip", "mode", "status"})
        EXPECT_TRUE(second[key].isString()) << key;
    EXPECT_EQ(FormatDeviceList({}, OutputFormat::Json), "[]\n");
}

}  // namespace
