/*
 * Builds one table that drives both option parsing and help text for every tessaly-cli command.
 * Each command row holds its usage text, its closing text and an array of option rows. Each option
 * row pairs a name and a value kind with a function that checks the value and writes it into the
 * matching part of a CommandLine. The Set helpers do the checking: each returns an empty string on
 * success, or a message starting with the option's name on failure, and leaves its target
 * untouched when it fails. Most repeated options overwrite the earlier value, but --device appends
 * instead.
 */
#include "tools/cli/CliCommandTable.h"

#include <QStringList>
#include <algorithm>
#include <limits>

#include "platform/NetAddress.h"

namespace cli {
namespace {

// The time-out is armed as a timer of int milliseconds.
constexpr int kMaxTimeoutSeconds = 2'000'000;

// This check is shared by every address option. It fails when ParseIPv4 refuses the text, and also
// when the text is blank after trimming, whatever the parser made of it. The message quotes both
// the option and the raw text.
QString RequireIPv4(const QString& option, const QString& value, uint32_t* out) {
    if (!platform::ParseIPv4(value, out) || value.trimmed().isEmpty())
        return QStringLiteral("--%1: \"%2\" is not an IPv4 address").arg(option, value);
    return {};
}

// Stores the address as FormatIPv4 writes it from the parsed number, not the text as typed. The
// number itself is then dropped.
QString SetAddress(const QString& option, const QString& value, QString* out) {
    uint32_t ignored = 0;
    QString error = RequireIPv4(option, value, &ignored);
    if (error.isEmpty()) *out = platform::FormatIPv4(ignored);
    return error;
}

// Used for --gateway, --mask and --dns. It keeps the parsed number, and filling the optional is
// what marks the value as given; an unset optional leaves the default described in ServeOptions.
QString SetOptionalAddress(const QString& option, const QString& value,
                           std::optional<uint32_t>* out) {
    uint32_t address = 0;
    QString error = RequireIPv4(option, value, &address);
    if (error.isEmpty()) *out = address;
    return error;
}

// Accepts the value only when toInt parses it and it lies in the inclusive range from minimum to
// maximum. Text past int's range also makes ok false. For example, --parallel 0 gives "--parallel:
// \"0\" is not a whole number from 1 to 256".
QString SetNumber(const QString& option, const QString& value, int minimum, int maximum, int* out) {
    bool ok = false;
    const int number = value.toInt(&ok);
    if (ok && number >= minimum && number <= maximum) {
        *out = number;
        return {};
    }
    // An upper bound of int's maximum stands for no real cap, as with --count, so the message
    // names only the minimum.
    if (maximum == std::numeric_limits<int>::max())
        return QStringLiteral("--%1: \"%2\" is not a whole number of at least %3")
            .arg(option, value)
            .arg(minimum);
    return QStringLiteral("--%1: \"%2\" is not a whole number from %3 to %4")
        .arg(option, value)
        .arg(minimum)
        .arg(maximum);
}

// Only these exact lower-case words are accepted. Any other spelling, such as "CSV", gives the
// error and leaves the format as it was.
QString SetFormat(const QString& value, OutputFormat* out) {
    if (value == QLatin1String("table"))
        *out = OutputFormat::Table;
    else if (value == QLatin1String("csv"))
        *out = OutputFormat::Csv;
    else if (value == QLatin1String("json"))
        *out = OutputFormat::Json;
    else
        return QStringLiteral("--format: \"%1\" is not one of table, csv, json").arg(value);
    return {};
}

// Tries the trimmed text as a MAC first and only then as an IPv4 address. A MAC selector leaves ip
// empty; an address selector leaves mac unset and holds ip in FormatIPv4's form.
QString SetDevice(const QString& value, UpgradeOptions* out) {
    std::optional<DeviceSelector> device;
    uint32_t address = 0;
    // "AA-BB-CC-DD-EE-FF" or "aa:bb:cc:dd:ee:ff".
    if (const auto mac = platform::ParseMac(value.trimmed()))
        device = DeviceSelector{mac, {}};
    else if (platform::ParseIPv4(value, &address) && !value.trimmed().isEmpty())
        device = DeviceSelector{std::nullopt, platform::FormatIPv4(address)};
    if (device) {
        // Two selectors count as the same only when both mac and ip match. Two spellings that
        // parse to one IPv4 address produce the same formatted ip, so they are reported as given
        // twice.
        const bool same = std::any_of(
            out->devices.begin(), out->devices.end(),
            [&](const DeviceSelector& d) { return d.mac == device->mac && d.ip == device->ip; });
        if (same) return QStringLiteral("--device: %1 is given twice").arg(value);
        // device mirrors only the first accepted selector; later --device values only append to
        // the list.
        if (out->devices.isEmpty()) out->device = *device;
        out->devices << *device;
        return {};
    }
    return QStringLiteral(
               "--device: \"%1\" is neither a MAC address (AA-BB-CC-DD-EE-FF) nor an IPv4 address")
        .arg(value);
}

// The pool must lie in one /24: the server runs it from START to the address with START's
// first three numbers and END's last one, so any other pair would not mean what it says.
QString SetPool(const QString& value, ServeOptions* out) {
    const QStringList ends = value.split(QLatin1Char('-'));
    uint32_t start = 0;
    uint32_t end = 0;
    if (ends.size() != 2 || !platform::ParseIPv4(ends[0], &start) ||
        !platform::ParseIPv4(ends[1], &end) || ends[0].trimmed().isEmpty() ||
        ends[1].trimmed().isEmpty())
        return QStringLiteral("--pool: \"%1\" is not START-END, two IPv4 addresses").arg(value);
    // Shifting out the low eight bits of both parsed numbers leaves the part that, per the comment
    // above, both ends must share.
    if ((start >> 8) != (end >> 8))
        return QStringLiteral(
                   "--pool: %1 must lie within one /24 (START and END share their first three "
                   "numbers)")
            .arg(value);
    // Equal ends also count as empty, so START-START is refused. Both fields are set together, and
    // only after all three checks pass.
    if (start >= end)
        return QStringLiteral("--pool: %1 is empty (END must be above START)").arg(value);
    out->poolStart = start;
    out->poolEnd = end;
    return {};
}

// Stores any text, even an empty one. An empty --image is refused later by MissingRequired, while
// an empty --leases is kept as given.
QString SetText(const QString& value, QString* out) {
    *out = value;
    return {};
}

QString SetName(const QString& value, UpgradeOptions* out) {
    // --name acts as --all with a pattern that must not be empty. Setting all is what later
    // removes the need for --device and makes the two exclusive.
    if (value.isEmpty()) return QStringLiteral("--name: the pattern is empty");
    out->all = true;
    out->namePattern = value;
    return {};
}

QString SetAll(const QString& value, UpgradeOptions* out) {
    out->all = true;
    // A bare --all arrives as an empty value and leaves namePattern as it was, so "--name X --all"
    // still matches X, while "--all Y" after "--name X" replaces it.
    if (!value.isEmpty()) out->namePattern = value;
    return {};
}

QString SetReport(const QString& value, UpgradeOptions* out) {
    // Unlike --image, an empty report name is refused here; a non-empty report also makes IsFleet
    // true.
    if (value.isEmpty()) return QStringLiteral("--report: the file name is empty");
    out->report = value;
    return {};
}

using enum OptionValue;

// These are the options of search, in the order the help lists them. Each lambda repeats its
// option's name for the message, so renaming a row means changing both.
const OptionRow kSearchOptions[] = {
    {"host", "ADDR", Required,
     [](CommandLine& l, const QString& v) { return SetAddress("host", v, &l.search.host); },
     "this PC's address to search from (default: its first\n"
     "address that is not loopback)"},
    {"target", "ADDR", Required,
     [](CommandLine& l, const QString& v) { return SetAddress("target", v, &l.search.target); },
     "where the request goes (default 255.255.255.255)"},
    {"format", "FORMAT", Required,
     [](CommandLine& l, const QString& v) { return SetFormat(v, &l.search.format); },
     "table (default), csv or json"},
};

// --device, --all and --name all write into the same UpgradeOptions. MissingRequired checks
// afterwards that --device was not combined with either of the other two.
const OptionRow kUpgradeOptions[] = {
    {"host", "ADDR", Required,
     [](CommandLine& l, const QString& v) { return SetAddress("host", v, &l.upgrade.host); },
     "this PC's address; the module fetches the image from it"},
    {"device", "MAC|IP", Required,
     [](CommandLine& l, const QString& v) { return SetDevice(v, &l.upgrade); },
     "the module: AA-BB-CC-DD-EE-FF, or its IPv4 address; may be\n"
     "given several times"},
    {"all", "PATTERN", Optional,
     [](CommandLine& l, const QString& v) { return SetAll(v, &l.upgrade); },
     "every module the search finds, or those whose name matches\n"
     "PATTERN (* any text, ? one character; quote it)"},
    {"name", "PATTERN", Required,
     [](CommandLine& l, const QString& v) { return SetName(v, &l.upgrade); },
     "the same as --all PATTERN"},
    {"image", "FILE", Required,
     [](CommandLine& l, const QString& v) { return SetText(v, &l.upgrade.image); },
     "the firmware image (.bin)"},
    {"parallel", "K", Required,
     [](CommandLine& l, const QString& v) {
         // kMaxSessions gives the same 1 to 256 range as serve's --sessions.
         return SetNumber("parallel", v, 1, kMaxSessions, &l.upgrade.parallel);
     },
     "modules upgraded at once, 1 to 256 (default 1)"},
    {"report", "FILE", Required,
     [](CommandLine& l, const QString& v) { return SetReport(v, &l.upgrade); },
     "write the table as JSON: an array of {module, mac, address,\n"
     "result, bytes, seconds, started, image, sha256}"},
    {"ask-timeout", "SECONDS", Required,
     [](CommandLine& l, const QString& v) {
         // The shortest wait is one second, with no 0 here. The cap works out to 2,000,000 s ×
         // 1000 = 2,000,000,000 ms, which is below int's 2,147,483,647.
         return SetNumber("ask-timeout", v, 1, kMaxTimeoutSeconds, &l.upgrade.askTimeoutSeconds);
     },
     "a module that has not asked for the image this long after\n"
     "its request has failed (default 30; several modules only)"},
    {"target", "ADDR", Required,
     [](CommandLine& l, const QString& v) { return SetAddress("target", v, &l.upgrade.target); },
     "where the search goes (default 255.255.255.255)"},
    {"timeout", "SECONDS", Required,
     [](CommandLine& l, const QString& v) {
         // Unlike --ask-timeout, 0 is accepted here, and the help calls it waiting for ever. The
         // same 2,000,000 cap applies.
         return SetNumber("timeout", v, 0, kMaxTimeoutSeconds, &l.upgrade.timeoutSeconds);
     },
     "give up after this long (default 300; 0 waits for ever);\n"
     "with several modules, this long for each round of\n"
     "--parallel modules"},
};

// --pool, --gateway, --mask and --dns are parsed even without --dhcp. MissingRequired refuses them
// once the whole line is read, so their position relative to --dhcp does not matter.
const OptionRow kServeOptions[] = {
    {"host", "ADDR", Required,
     [](CommandLine& l, const QString& v) { return SetAddress("host", v, &l.serve.host); },
     "this PC's address to serve on"},
    {"image", "FILE", Required,
     [](CommandLine& l, const QString& v) { return SetText(v, &l.serve.image); },
     "the firmware image (.bin)"},
    {"dhcp", "", None,
     [](CommandLine& l, const QString&) {
         // The parser refuses --dhcp=VALUE before this runs, so the value passed in is always
         // empty.
         l.serve.dhcp = true;
         return QString();
     },
     "also run the DHCP/BOOTP server"},
    {"pool", "START-END", Required,
     [](CommandLine& l, const QString& v) { return SetPool(v, &l.serve); },
     "addresses to hand out, within one /24 (default: ADDR+1 to\n"
     ".254 of ADDR's /24)"},
    {"gateway", "ADDR", Required,
     [](CommandLine& l, const QString& v) {
         return SetOptionalAddress("gateway", v, &l.serve.gateway);
     },
     "router handed out (default: ADDR's interface's gateway)"},
    {"mask", "ADDR", Required,
     [](CommandLine& l, const QString& v) { return SetOptionalAddress("mask", v, &l.serve.mask); },
     "subnet mask handed out (default 255.255.255.0)"},
    {"dns", "ADDR", Required,
     [](CommandLine& l, const QString& v) { return SetOptionalAddress("dns", v, &l.serve.dns); },
     "DNS server handed out (default 8.8.8.8)"},
    {"leases", "FILE", Required,
     [](CommandLine& l, const QString& v) { return SetText(v, &l.serve.leases); },
     "lease file, loaded at start and saved at the end\n"
     "(default $XDG_STATE_HOME/Tessaly/dhcp.dat, the window's)"},
    {"count", "N", Required,
     [](CommandLine& l, const QString& v) {
         // The only upper cap is int's maximum, which selects SetNumber's "at least" message.
         // Since the minimum is 1, the default 0 (serve until interrupted) can only come from
         // leaving --count out.
         return SetNumber("count", v, 1, std::numeric_limits<int>::max(), &l.serve.count);
     },
     "stop after N completed transfers of the image"},
    {"sessions", "N", Required,
     [](CommandLine& l, const QString& v) {
         // This has the same 1 to 256 range as upgrade's --parallel.
         return SetNumber("sessions", v, 1, kMaxSessions, &l.serve.sessions);
     },
     "serve up to N modules at once, 1 to 256 (default 1); each\n"
     "log line then names its module's address"},
};

const OptionRow kHistoryOptions[] = {
    {"json", "", None,
     [](CommandLine& l, const QString&) {
         // Like --dhcp, this switch never receives a value.
         l.history.json = true;
         return QString();
     },
     "print it as a JSON array of objects instead"},
};

// There is one row per command, in overview order. The number after the usage is that command's
// help column, chosen so that short labels fit before it: for search, "  --format FORMAT" is 17
// wide, and 17 plus two spaces reaches exactly 19.
const CommandRow kCommands[] = {
    {Command::Search, "search", "list the modules that answer a search",
     "Usage: tessaly-cli search [--host ADDR] [--target ADDR] [--format table|csv|json]\n"
     "Sends the search request three times and lists every module that answers, one\n"
     "line each, with the columns of the device table. The search ends after about a\n"
     "second in which no new module answered.\n",
     19, kSearchOptions,
     "Exit status: 0 when modules were found, 1 when none (\"No devices found!\" on\n"
     "standard error) or the search could not run, 2 for a usage error, 128+N when\n"
     "signal N ended it.\n"},
    {Command::Upgrade, "upgrade", "upgrade one module's firmware (device mode)",
     "Usage: tessaly-cli upgrade --host ADDR --device MAC|IP --image FILE [--target ADDR]\n"
     "                           [--timeout SECONDS]\n"
     "       tessaly-cli upgrade --host ADDR (--device MAC|IP ... | --all [PATTERN] |\n"
     "                           --name PATTERN) --image FILE [--parallel K]\n"
     "                           [--report FILE] [--ask-timeout SECONDS] [--target ADDR]\n"
     "                           [--timeout SECONDS]\n"
     "Device mode: finds the module by a search, starts the TFTP server on UDP port 69\n"
     "of ADDR, sends the module the upgrade request and follows its fetch of FILE. The\n"
     "server's log lines go to standard output, with a progress bar on a terminal and\n"
     "plain progress lines otherwise. Port 69 is checked before the search.\n"
     "Several modules (--device more than once, --all or --name): the requests go out\n"
     "K at a time, the next one when a module's session ends; K sessions are served at\n"
     "once, each matched to its module by the module's address. One progress line per\n"
     "module, then a table: module, MAC, address, result, bytes, seconds.\n",
     21, kUpgradeOptions,
     "Exit status: 0 when the module has fetched the whole image (every module, when\n"
     "there are several); 1 when a module was not found, the image is missing, a\n"
     "port cannot be bound, a session was dropped (\"Drop session\"), a module never\n"
     "asked for the image or time ran out; 2 for a usage error; 128+N when signal N\n"
     "ended it.\n"
     "Port 69 needs root, or membership of the group tessaly (its socket helper).\n"},
    {Command::Serve, "serve", "run the DHCP/BOOTP and TFTP boot servers (DHCP and TFTP mode)",
     "Usage: tessaly-cli serve --host ADDR --image FILE [--dhcp] [--pool START-END]\n"
     "                         [--gateway ADDR] [--mask ADDR] [--dns ADDR]\n"
     "                         [--leases FILE] [--count N] [--sessions N]\n"
     "DHCP and TFTP mode: serves FILE over TFTP (UDP port 69 of ADDR) and, with --dhcp,\n"
     "hands out addresses and the image's name by DHCP/BOOTP (UDP port 67) to modules\n"
     "that boot into their loader. Log lines go to standard output. Serves until\n"
     "interrupted (Ctrl-C, SIGTERM) or until N transfers have completed.\n",
     22, kServeOptions,
     "Exit status: 0 after N transfers or an interrupt; 1 when the image is missing or a\n"
     "port cannot be bound; 2 for a usage error. Ports 67 and 69 need root, or\n"
     "membership of the group tessaly (its socket helper).\n"},
    {Command::History, "history", "show the upgrade history: what was sent to which module",
     "Usage: tessaly-cli history [--json]\n"
     "Prints the upgrade history: one line for each transfer that completed or failed,\n"
     "from the window and from every command, as CSV with a header line (time with\n"
     "its offset, module, MAC, address, client, image, size, SHA-256, result, bytes,\n"
     "seconds). It is kept in $XDG_STATE_HOME/Tessaly/history.csv\n"
     "(~/.local/state/Tessaly/history.csv by default).\n",
     14, kHistoryOptions,
     "Exit status: 0, also when nothing has been recorded yet; 1 when the file cannot\n"
     "be read; 2 for a usage error.\n"},
};

}  // namespace

// Returns a span over the static array, which stays valid for the whole run; callers search it
// linearly.
std::span<const CommandRow> CliCommands() { return kCommands; }

}  // namespace cli
