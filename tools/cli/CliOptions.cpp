#include "tools/cli/CliOptions.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

#include "platform/NetAddress.h"

namespace cli {
namespace {

// The time-out is armed as a timer of int milliseconds.
constexpr int kMaxTimeoutSeconds = 2'000'000;

// One option of a command: its name without "--", whether a value follows, and what to do
// with that value (an error text when the value is wrong).
struct OptionSpec {
    QString name;
    bool takesValue;
    std::function<QString(const QString& value)> apply;
    // The value may be left out ("--all", "--all PATTERN", "--all=PATTERN"); an argument
    // that follows is taken as the value unless it starts with "--".
    bool valueOptional = false;
};

QString RequireIPv4(const QString& option, const QString& value, uint32_t* out) {
    if (!platform::ParseIPv4(value, out) || value.trimmed().isEmpty())
        return QStringLiteral("--%1: \"%2\" is not an IPv4 address").arg(option, value);
    return {};
}

QString SetAddress(const QString& option, const QString& value, QString* out) {
    uint32_t ignored = 0;
    QString error = RequireIPv4(option, value, &ignored);
    if (error.isEmpty()) *out = platform::FormatIPv4(ignored);
    return error;
}

QString SetOptionalAddress(const QString& option, const QString& value,
                           std::optional<uint32_t>* out) {
    uint32_t address = 0;
    QString error = RequireIPv4(option, value, &address);
    if (error.isEmpty()) *out = address;
    return error;
}

QString SetNumber(const QString& option, const QString& value, int minimum, int maximum, int* out) {
    bool ok = false;
    const int number = value.toInt(&ok);
    if (ok && number >= minimum && number <= maximum) {
        *out = number;
        return {};
    }
    if (maximum == std::numeric_limits<int>::max())
        return QStringLiteral("--%1: \"%2\" is not a whole number of at least %3")
            .arg(option, value)
            .arg(minimum);
    return QStringLiteral("--%1: \"%2\" is not a whole number from %3 to %4")
        .arg(option, value)
        .arg(minimum)
        .arg(maximum);
}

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

QString SetDevice(const QString& value, UpgradeOptions* out) {
    std::optional<DeviceSelector> device;
    uint32_t address = 0;
    // "AA-BB-CC-DD-EE-FF" or "aa:bb:cc:dd:ee:ff".
    if (const auto mac = platform::ParseMac(value.trimmed()))
        device = DeviceSelector{mac, {}};
    else if (platform::ParseIPv4(value, &address) && !value.trimmed().isEmpty())
        device = DeviceSelector{std::nullopt, platform::FormatIPv4(address)};
    if (device) {
        const bool same = std::any_of(out->devices.begin(), out->devices.end(),
                                      [&](const DeviceSelector& d) {
                                          return d.mac == device->mac && d.ip == device->ip;
                                      });
        if (same) return QStringLiteral("--device: %1 is given twice").arg(value);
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
    if ((start >> 8) != (end >> 8))
        return QStringLiteral(
                   "--pool: %1 must lie within one /24 (START and END share their first three "
                   "numbers)")
            .arg(value);
    if (start >= end)
        return QStringLiteral("--pool: %1 is empty (END must be above START)").arg(value);
    out->poolStart = start;
    out->poolEnd = end;
    return {};
}

std::vector<OptionSpec> OptionsOf(CommandLine& line) {
    switch (line.command) {
        case Command::Search: {
            SearchOptions& o = line.search;
            return {
                {"host", true, [&o](const QString& v) { return SetAddress("host", v, &o.host); }},
                {"target", true,
                 [&o](const QString& v) { return SetAddress("target", v, &o.target); }},
                {"format", true, [&o](const QString& v) { return SetFormat(v, &o.format); }},
            };
        }
        case Command::Upgrade: {
            UpgradeOptions& o = line.upgrade;
            return {
                {"host", true, [&o](const QString& v) { return SetAddress("host", v, &o.host); }},
                {"device", true, [&o](const QString& v) { return SetDevice(v, &o); }},
                {"all", true,
                 [&o](const QString& v) {
                     o.all = true;
                     if (!v.isEmpty()) o.namePattern = v;
                     return QString();
                 },
                 true},
                {"name", true,
                 [&o](const QString& v) {
                     if (v.isEmpty()) return QStringLiteral("--name: the pattern is empty");
                     o.all = true;
                     o.namePattern = v;
                     return QString();
                 }},
                {"parallel", true,
                 [&o](const QString& v) {
                     return SetNumber("parallel", v, 1, kMaxSessions, &o.parallel);
                 }},
                {"report", true,
                 [&o](const QString& v) {
                     if (v.isEmpty()) return QStringLiteral("--report: the file name is empty");
                     o.report = v;
                     return QString();
                 }},
                {"ask-timeout", true,
                 [&o](const QString& v) {
                     return SetNumber("ask-timeout", v, 1, kMaxTimeoutSeconds,
                                      &o.askTimeoutSeconds);
                 }},
                {"image", true,
                 [&o](const QString& v) {
                     o.image = v;
                     return QString();
                 }},
                {"target", true,
                 [&o](const QString& v) { return SetAddress("target", v, &o.target); }},
                {"timeout", true,
                 [&o](const QString& v) {
                     return SetNumber("timeout", v, 0, kMaxTimeoutSeconds, &o.timeoutSeconds);
                 }},
            };
        }
        case Command::Serve: {
            ServeOptions& o = line.serve;
            return {
                {"host", true, [&o](const QString& v) { return SetAddress("host", v, &o.host); }},
                {"image", true,
                 [&o](const QString& v) {
                     o.image = v;
                     return QString();
                 }},
                {"dhcp", false,
                 [&o](const QString&) {
                     o.dhcp = true;
                     return QString();
                 }},
                {"pool", true, [&o](const QString& v) { return SetPool(v, &o); }},
                {"gateway", true,
                 [&o](const QString& v) { return SetOptionalAddress("gateway", v, &o.gateway); }},
                {"mask", true,
                 [&o](const QString& v) { return SetOptionalAddress("mask", v, &o.mask); }},
                {"dns", true,
                 [&o](const QString& v) { return SetOptionalAddress("dns", v, &o.dns); }},
                {"leases", true,
                 [&o](const QString& v) {
                     o.leases = v;
                     return QString();
                 }},
                {"count", true,
                 [&o](const QString& v) {
                     return SetNumber("count", v, 1, std::numeric_limits<int>::max(), &o.count);
                 }},
                {"sessions", true,
                 [&o](const QString& v) {
                     return SetNumber("sessions", v, 1, kMaxSessions, &o.sessions);
                 }},
            };
        }
        case Command::History: {
            HistoryOptions& o = line.history;
            return {
                {"json", false,
                 [&o](const QString&) {
                     o.json = true;
                     return QString();
                 }},
            };
        }
        case Command::None:
            break;
    }
    return {};
}

Command CommandNamed(const QString& name) {
    if (name == QLatin1String("search")) return Command::Search;
    if (name == QLatin1String("upgrade")) return Command::Upgrade;
    if (name == QLatin1String("serve")) return Command::Serve;
    if (name == QLatin1String("history")) return Command::History;
    return Command::None;
}

QString MissingRequired(const CommandLine& line, const QStringList& given) {
    QStringList required;
    if (line.command == Command::Upgrade) {
        if (line.upgrade.all && !line.upgrade.devices.isEmpty())
            return QStringLiteral("--device and --all (or --name) exclude each other");
        required = {"host", "image"};
        if (!line.upgrade.all) required << QStringLiteral("device");
    }
    if (line.command == Command::Serve) required = {"host", "image"};
    for (const QString& name : required)
        if (!given.contains(name)) return QStringLiteral("--%1 is required").arg(name);
    if (line.command == Command::Serve && !line.serve.dhcp) {
        for (const char* name : {"pool", "gateway", "mask", "dns"})
            if (given.contains(QLatin1String(name)))
                return QStringLiteral("--%1 sets the DHCP server: it needs --dhcp").arg(name);
    }
    if ((line.command == Command::Upgrade && line.upgrade.image.isEmpty()) ||
        (line.command == Command::Serve && line.serve.image.isEmpty()))
        return QStringLiteral("--image: the file name is empty");
    return {};
}

}  // namespace

QString CommandName(Command command) {
    switch (command) {
        case Command::Search:
            return QStringLiteral("search");
        case Command::Upgrade:
            return QStringLiteral("upgrade");
        case Command::Serve:
            return QStringLiteral("serve");
        case Command::History:
            return QStringLiteral("history");
        case Command::None:
            break;
    }
    return {};
}

CommandLine ParseCommandLine(const QStringList& args) {
    CommandLine line;
    if (args.isEmpty()) {
        line.error = QStringLiteral("no command given");
        return line;
    }
    const QString& first = args.front();
    if (first == QLatin1String("-h") || first == QLatin1String("--help")) {
        line.help = true;
        return line;
    }
    if (first == QLatin1String("--version")) {
        line.version = true;
        return line;
    }
    if (first == QLatin1String("help")) {
        line.help = true;
        if (args.size() > 1) {
            line.command = CommandNamed(args[1]);
            if (line.command == Command::None)
                line.error = QStringLiteral("unknown command \"%1\"").arg(args[1]);
        }
        return line;
    }
    line.command = CommandNamed(first);
    if (line.command == Command::None) {
        line.error = QStringLiteral("unknown command \"%1\"").arg(first);
        return line;
    }

    // --help wins over every other mistake on the line.
    for (const QString& arg : args.mid(1))
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            line.help = true;
            return line;
        }

    const std::vector<OptionSpec> specs = OptionsOf(line);
    QStringList given;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!arg.startsWith(QLatin1String("--")) || arg.size() == 2) {
            line.error = QStringLiteral("unexpected argument \"%1\"").arg(arg);
            return line;
        }
        QString name = arg.mid(2);
        std::optional<QString> value;
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        const auto option = std::find_if(specs.begin(), specs.end(),
                                       [&](const OptionSpec& s) { return s.name == name; });
        if (option == specs.end()) {
            line.error = QStringLiteral("unknown option --%1").arg(name);
            return line;
        }
        if (option->valueOptional && !value) {
            if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
                value = args[++i];
        } else if (option->takesValue && !value) {
            if (i + 1 >= args.size()) {
                line.error = QStringLiteral("--%1 needs a value").arg(name);
                return line;
            }
            value = args[++i];
        } else if (!option->takesValue && value) {
            line.error = QStringLiteral("--%1 takes no value").arg(name);
            return line;
        }
        line.error = option->apply(value.value_or(QString()));
        if (!line.error.isEmpty()) return line;
        given << name;
    }
    line.error = MissingRequired(line, given);
    return line;
}

QString HelpText(Command command) {
    switch (command) {
        case Command::None:
            return QStringLiteral(
                "Usage: tessaly-cli COMMAND [OPTIONS]\n"
                "Finds network modules on the local segment and upgrades their firmware, with the\n"
                "same engines as the Tessaly window.\n"
                "\n"
                "Commands:\n"
                "  search    list the modules that answer a search\n"
                "  upgrade   upgrade one module's firmware (device mode)\n"
                "  serve     run the DHCP/BOOTP and TFTP boot servers (DHCP and TFTP mode)\n"
                "  history   show the upgrade history: what was sent to which module\n"
                "\n"
                "Run 'tessaly-cli COMMAND --help' for a command's options.\n"
                "Exit status: 0 success, 1 failure, 2 usage error.\n");
        case Command::Search:
            return QStringLiteral(
                "Usage: tessaly-cli search [--host ADDR] [--target ADDR] [--format "
                "table|csv|json]\n"
                "Sends the search request three times and lists every module that answers, one\n"
                "line each, with the columns of the device table. The search ends after about a\n"
                "second in which no new module answered.\n"
                "\n"
                "  --host ADDR      this PC's address to search from (default: its first\n"
                "                   address that is not loopback)\n"
                "  --target ADDR    where the request goes (default 255.255.255.255)\n"
                "  --format FORMAT  table (default), csv or json\n"
                "  -h, --help       show this help\n"
                "\n"
                "Exit status: 0 when modules were found, 1 when none (\"No devices found!\" on\n"
                "standard error) or the search could not run, 2 for a usage error, 128+N when\n"
                "signal N ended it.\n");
        case Command::Upgrade:
            return QStringLiteral(
                "Usage: tessaly-cli upgrade --host ADDR --device MAC|IP --image FILE [--target "
                "ADDR]\n"
                "                           [--timeout SECONDS]\n"
                "       tessaly-cli upgrade --host ADDR (--device MAC|IP ... | --all [PATTERN] |\n"
                "                           --name PATTERN) --image FILE [--parallel K]\n"
                "                           [--report FILE] [--ask-timeout SECONDS] [--target "
                "ADDR]\n"
                "                           [--timeout SECONDS]\n"
                "Device mode: finds the module by a search, starts the TFTP server on UDP port 69\n"
                "of ADDR, sends the module the upgrade request and follows its fetch of FILE. The\n"
                "server's log lines go to standard output, with a progress bar on a terminal and\n"
                "plain progress lines otherwise. Port 69 is checked before the search.\n"
                "Several modules (--device more than once, --all or --name): the requests go out\n"
                "K at a time, the next one when a module's session ends; K sessions are served at\n"
                "once, each matched to its module by the module's address. One progress line per\n"
                "module, then a table: module, MAC, address, result, bytes, seconds.\n"
                "\n"
                "  --host ADDR        this PC's address; the module fetches the image from it\n"
                "  --device MAC|IP    the module: AA-BB-CC-DD-EE-FF, or its IPv4 address; may be\n"
                "                     given several times\n"
                "  --all [PATTERN]    every module the search finds, or those whose name matches\n"
                "                     PATTERN (* any text, ? one character; quote it)\n"
                "  --name PATTERN     the same as --all PATTERN\n"
                "  --image FILE       the firmware image (.bin)\n"
                "  --parallel K       modules upgraded at once, 1 to 256 (default 1)\n"
                "  --report FILE      write the table as JSON: an array of {module, mac, address,\n"
                "                     result, bytes, seconds, started, image, sha256}\n"
                "  --ask-timeout SECONDS\n"
                "                     a module that has not asked for the image this long after\n"
                "                     its request has failed (default 30; several modules only)\n"
                "  --target ADDR      where the search goes (default 255.255.255.255)\n"
                "  --timeout SECONDS  give up after this long (default 300; 0 waits for ever);\n"
                "                     with several modules, this long for each round of\n"
                "                     --parallel modules\n"
                "  -h, --help         show this help\n"
                "\n"
                "Exit status: 0 when the module has fetched the whole image (every module, when\n"
                "there are several); 1 when a module was not found, the image is missing, a\n"
                "port cannot be bound, a session was dropped (\"Drop session\"), a module never\n"
                "asked for the image or time ran out; 2 for a usage error; 128+N when signal N\n"
                "ended it.\n"
                "Port 69 needs root, or membership of the group tessaly (its socket helper).\n");
        case Command::Serve:
            return QStringLiteral(
                "Usage: tessaly-cli serve --host ADDR --image FILE [--dhcp] [--pool START-END]\n"
                "                         [--gateway ADDR] [--mask ADDR] [--dns ADDR]\n"
                "                         [--leases FILE] [--count N] [--sessions N]\n"
                "DHCP and TFTP mode: serves FILE over TFTP (UDP port 69 of ADDR) and, with "
                "--dhcp,\n"
                "hands out addresses and the image's name by DHCP/BOOTP (UDP port 67) to modules\n"
                "that boot into their loader. Log lines go to standard output. Serves until\n"
                "interrupted (Ctrl-C, SIGTERM) or until N transfers have completed.\n"
                "\n"
                "  --host ADDR         this PC's address to serve on\n"
                "  --image FILE        the firmware image (.bin)\n"
                "  --dhcp              also run the DHCP/BOOTP server\n"
                "  --pool START-END    addresses to hand out, within one /24 (default: ADDR+1 to\n"
                "                      .254 of ADDR's /24)\n"
                "  --gateway ADDR      router handed out (default: ADDR's interface's gateway)\n"
                "  --mask ADDR         subnet mask handed out (default 255.255.255.0)\n"
                "  --dns ADDR          DNS server handed out (default 8.8.8.8)\n"
                "  --leases FILE       lease file, loaded at start and saved at the end\n"
                "                      (default $XDG_STATE_HOME/Tessaly/dhcp.dat, the window's)\n"
                "  --count N           stop after N completed transfers of the image\n"
                "  --sessions N        serve up to N modules at once, 1 to 256 (default 1); each\n"
                "                      log line then names its module's address\n"
                "  -h, --help          show this help\n"
                "\n"
                "Exit status: 0 after N transfers or an interrupt; 1 when the image is missing or "
                "a\n"
                "port cannot be bound; 2 for a usage error. Ports 67 and 69 need root, or\n"
                "membership of the group tessaly (its socket helper).\n");
        case Command::History:
            return QStringLiteral(
                "Usage: tessaly-cli history [--json]\n"
                "Prints the upgrade history: one line for each transfer that completed or failed,\n"
                "from the window and from every command, as CSV with a header line (time with\n"
                "its offset, module, MAC, address, client, image, size, SHA-256, result, bytes,\n"
                "seconds). It is kept in $XDG_STATE_HOME/Tessaly/history.csv\n"
                "(~/.local/state/Tessaly/history.csv by default).\n"
                "\n"
                "  --json      print it as a JSON array of objects instead\n"
                "  -h, --help  show this help\n"
                "\n"
                "Exit status: 0, also when nothing has been recorded yet; 1 when the file cannot\n"
                "be read; 2 for a usage error.\n");
    }
    return {};
}

}  // namespace cli
