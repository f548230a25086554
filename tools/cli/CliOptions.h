#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "platform/NetAddress.h"
#include "platform/StateFolder.h"

// The command line of tessaly-cli: a command (search, upgrade, serve, history) and its options,
// read the way Linux tools read theirs ("--name VALUE" or "--name=VALUE", -h/--help anywhere).
namespace cli {

enum class Command { None, Search, Upgrade, Serve, History };
enum class OutputFormat { Table, Csv, Json };

// The most TFTP sessions one command serves at once.
inline constexpr int kMaxSessions = 256;

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct SearchOptions {
    QString host;  // empty: the first address of this PC that is not loopback
    QString target = QStringLiteral("255.255.255.255");
    OutputFormat format = OutputFormat::Table;
};

// A module given by its MAC address (found by a broadcast search) or by its IPv4 address.
struct DeviceSelector {
    std::optional<platform::MacAddress> mac;
    QString ip;
};

struct UpgradeOptions {
    QString host;
    DeviceSelector device;  // the first of devices
    QList<DeviceSelector> devices;
    bool all = false;            // every module the search finds whose name matches namePattern
    QString namePattern;         // wildcards * and ?; empty: every name
    int parallel = 1;            // upgrade requests out at once, and TFTP sessions served at once
    QString report;              // where the JSON report goes; empty: none
    int askTimeoutSeconds = 30;  // for a module to ask for the image after its request
    QString image;
    QString target = QStringLiteral("255.255.255.255");  // where the search goes
    int timeoutSeconds = 300;                            // 0: wait for ever

    // Several modules, or a report asked for: each module gets a line in a closing table.
    bool IsFleet() const { return devices.size() > 1 || all || !report.isEmpty(); }
};

struct ServeOptions {
    QString host;
    QString image;
    bool dhcp = false;
    // Unset values take the upgrade window's defaults from the host address.
    std::optional<uint32_t> poolStart;
    std::optional<uint32_t> poolEnd;
    std::optional<uint32_t> gateway;
    std::optional<uint32_t> mask;
    std::optional<uint32_t> dns;
    QString leases = platform::StateFile(QStringLiteral("dhcp.dat"));
    int count = 0;     // 0: serve until interrupted
    int sessions = 1;  // read sessions served at once
};

struct HistoryOptions {
    bool json = false;
};

struct CommandLine {
    Command command = Command::None;
    bool help = false;     // print the help of `command` (or the overview) and stop
    bool version = false;  // print the version and stop
    QString error;         // a usage error: the message, without the program name
    SearchOptions search;
    UpgradeOptions upgrade;
    ServeOptions serve;
    HistoryOptions history;
};

// Reads the arguments that follow the program name.
CommandLine ParseCommandLine(const QStringList& args);

// The overview for Command::None, else the help of that command.
QString HelpText(Command command);
QString CommandName(Command command);

}  // namespace cli
