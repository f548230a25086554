/*
 * Turns tessaly-modsim's command line into SimulatorOptions and builds the search replies its
 * simulated modules send. One table of option rows feeds both the QCommandLineParser and the
 * --help text, so each option is declared once. ParseOptions screens for a lone "--", lets the
 * parser run and turns its failures into this program's own messages. It then checks each value,
 * fills the settings every module shares, and derives one ModuleConfig per module with counted-up
 * MAC and address. UpgradeFetchOf gives each module its fetch behaviour, and BuildSearchReply
 * encodes one module into a reply.
 */
#include "tools/modsim/ModuleConfig.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <algorithm>
#include <cstring>
#include <utility>

#include "discovery/ModulePacket.h"
#include "platform/NetAddress.h"
#include "platform/UdpSocket.h"
#include "platform/WireWriter.h"
#include "tools/modsim/TftpReceiveWindow.h"

namespace modsim {
namespace {

// Adds add to the MAC as a 48-bit big-endian number, carrying from the last byte upward. For
// example, ...-00-FF plus 2 gives 0x101, so the last byte becomes 01 and 1 carries, giving
// ...-01-01. A carry out of the first byte is dropped.
platform::MacAddress MacPlus(platform::MacAddress mac, int add) {
    for (int i = 5; i >= 0 && add > 0; --i) {
        const int sum = mac[static_cast<size_t>(i)] + add;
        mac[static_cast<size_t>(i)] = static_cast<uint8_t>(sum & 0xFF);
        add = sum >> 8;
    }
    return mac;
}

// Base 0 lets toLong read decimal, 0x hexadecimal and leading-zero octal, so "010" reads as 8. The
// value is written only when it parses and lies within low..high inclusive.
bool ParseNumber(const QString& text, long low, long high, long* value) {
    bool ok = false;
    const long v = text.toLong(&ok, 0);
    if (!ok || v < low || v > high) return false;
    *value = v;
    return true;
}

}  // namespace

namespace {

// One option of the command line: its name, the name of its value (none for a switch) and its
// lines in --help. `before` is the paragraph --help prints ahead of it; `syntax`, where set,
// replaces "--name VALUE" in --help ("" leaves the option out: another line shows it).
struct OptionRow {
    const char* name;
    const char* valueName;
    const char* help;
    // A row's before paragraph is printed even when the row itself is hidden from --help.
    const char* before = nullptr;
    const char* syntax = nullptr;
};

constexpr const char* kUsageHead =
    "Usage: tessaly-modsim [options]\n"
    "\n"
    "Simulates network modules for Tessaly. Answers each search request on UDP port 25122\n"
    "with one reply per module, and listens on UDP port 25124 for the 164-byte upgrade\n"
    "request, printing what arrived. Runs until it is stopped.\n"
    "\n"
    "Options:\n";

// The order here is the order in --help and in the parser. Names carry no dashes and must be
// unique, because FindOption returns the first exact match.
const OptionRow kOptions[] = {
    {"count", "N", "number of modules, 1 to 1000 (default 1)"},
    {"name", "TEXT",
     "module name, at most 16 bytes; %n becomes the module's number\n"
     "(default \"MOD-%n\"); an empty text gives nameless modules"},
    {"mac", "XX-XX-XX-XX-XX-XX",
     "MAC address of the first module; the next ones count up\n(default 00-1A-2B-00-00-01)"},
    {"same-mac", nullptr, "every module reports the first module's MAC address"},
    {"ip", "A.B.C.D",
     "address the first module reports; the next ones count up\n(default 192.168.77.100)"},
    {"dhcp", nullptr, "the modules take their address by DHCP"},
    {"mode", "server|client", "the modules' mode (default server)"},
    {"server-port", "N", "port used in server mode (default 4001)"},
    {"client-port", "N", "port used in client mode (default 5001)"},
    {"status", "idle|connected|N", "connection state byte (default idle)"},
    {"reply-length", "N", "send only the first N bytes of each reply (default 128)"},
    {"broadcast", nullptr, "send replies to 255.255.255.255 instead of to the requester"},
    {"bind", "A.B.C.D", "address to listen on (default 0.0.0.0, which hears broadcasts)"},
    {"gap-us", "N", "pause between two replies of one burst (default 100)"},
    {"delay-ms", "N", "wait this long before answering a request (default 0)"},
    {"no-search", nullptr, "do not answer search requests"},
    {"no-upgrade", nullptr, "do not listen for upgrade requests"},
    {"no-fetch", nullptr, "only print the request",
     "\n"
     "Upgrades: on an upgrade request the module fetches the named image by TFTP from the\n"
     "address in the request and prints its size and SHA-256. With --ip and several modules\n"
     "each module fetches from its own address (which must be on an interface), and its\n"
     "line starts \"upgrade N\".\n"},
    {"blksize", "N", "ask for N-byte blocks, 8 to 65464 (RFC 2348; default: not asked)"},
    {"windowsize", "N",
     "ask for windows of N blocks, 1 to 64 (RFC 7440; default: not\n"
     "asked, lock-step); a server that does not acknowledge it is\n"
     "answered in lock-step"},
    {"lose-blocks", "N,M", "ignore the first arrival of these DATA blocks (as if lost)"},
    {"reorder-blocks", "N,M",
     "hold the first arrival of these DATA blocks back and handle it\n"
     "after the next arrival (as if they came out of order)"},
    {"loss-percent", "P", "ignore this share of DATA arrivals at random"},
    {"vanish-after", "N", "stop answering after N DATA blocks, as a module that lost power"},
    {"faulty-module", "N",
     "only module N (1 for the first) has the faults above and\n"
     "--no-fetch; the others fetch cleanly (default: every module)"},
    {"tftp-timeout-ms", "N", "wait before repeating a request or an ACK (default 3000)"},
    {"tftp-retries", "N", "repeats before a fetch gives up, 0 to 10000 (default 5)"},
    {"fetch-from", "ADDRESS", "",
     "\n"
     "Direct fetch: every module fetches FILE from ADDRESS by TFTP at once, without an\n"
     "upgrade request, prints its line and the simulator exits (0: every image fetched).\n"
     "With --ip each module fetches from its own address, which must be on an interface.\n",
     "--fetch-from ADDRESS --fetch-file FILE"},
    {"fetch-file", "FILE", "", nullptr, ""},
    {"boot", nullptr, "boot by DHCP, with the first module's MAC address",
     "\n"
     "Network boot: the module obtains an address by DHCP (or BOOTP) from port 68, prints\n"
     "what the server gave, fetches the boot file from the server it names and prints its\n"
     "size and SHA-256. With --no-search and --no-upgrade it then exits (0: image fetched).\n"},
    {"bootp", nullptr, "boot by BOOTP instead"},
    {"boot-interface", "IF", "the interface to boot on (needed where there are several)"},
    {"boot-forever", nullptr, "keep asking until a server answers"},
    {"help", nullptr, "show this text"},
    {"version", nullptr, "show the version"},
};

// The column where the descriptions in --help start.
constexpr qsizetype kHelpColumn = 23;

QString HelpSyntax(const OptionRow& row) {
    if (row.syntax) return QString::fromLatin1(row.syntax);
    QString syntax = QStringLiteral("--") + QLatin1String(row.name);
    if (row.valueName) syntax += QLatin1Char(' ') + QLatin1String(row.valueName);
    return syntax;
}

// Rows with a value name become value-taking options and the rest become switches; only help also
// answers to -h.
QList<QCommandLineOption> ParserOptions() {
    QList<QCommandLineOption> options;
    for (const OptionRow& row : kOptions) {
        QStringList names{QLatin1String(row.name)};
        if (std::strcmp(row.name, "help") == 0) names.prepend(QStringLiteral("h"));
        options.append(row.valueName ? QCommandLineOption(names, QLatin1String(row.help),
                                                          QLatin1String(row.valueName))
                                     : QCommandLineOption(names, QLatin1String(row.help)));
    }
    return options;
}

// Exact, case-sensitive match by a linear walk; an unknown name gives null.
const OptionRow* FindOption(const QString& name) {
    for (const OptionRow& row : kOptions)
        if (QLatin1String(row.name) == name) return &row;
    return nullptr;
}

// The word of the command line that named an option the parser found wrong.
QString WordNaming(const QString& name, const QStringList& args) {
    // Any "=value" and all leading dashes are stripped before comparing, so "--count=5" and
    // "-count" both match the name count. Words without a leading dash are never returned.
    for (const QString& arg : args) {
        QString named = arg.section(QLatin1Char('='), 0, 0);
        while (named.startsWith(QLatin1Char('-'))) named.remove(0, 1);
        if (arg.startsWith(QLatin1Char('-')) && named == name) return arg;
    }
    // When no word matches, the name is rebuilt with two dashes for a long name and one for a
    // single letter, so "x" gives "-x".
    return (name.size() > 1 ? QStringLiteral("--") : QStringLiteral("-")) + name;
}

// The options whose missing value is reported as missing; the others say what they take.
bool SaysNeedsValue(const QString& name) {
    return name == QLatin1String("name") || name == QLatin1String("status") ||
           name == QLatin1String("lose-blocks") || name == QLatin1String("reorder-blocks");
}

// QCommandLineParser takes a lone "--" as the end of the options, which this program has none
// of; after an option that takes a value it is that value.
bool HasLoneDoubleDash(const QStringList& args) {
    // Walks the words as the parser pairs them: "--name" of a value-taking option without "="
    // consumes the next word. So "--name --" passes here, while "--dhcp --" is flagged.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--")) return true;
        const OptionRow* option =
            args[i].startsWith(QLatin1String("--")) && !args[i].contains(QLatin1Char('='))
                ? FindOption(args[i].mid(2))
                : nullptr;
        if (option && option->valueName) ++i;
    }
    return false;
}

QString UnknownOption(const QString& word) {
    return QStringLiteral("unknown option %1 (see --help)").arg(word);
}

}  // namespace

// Each syntax follows two spaces and its description starts at column 23. For example, "  --count
// N" is 11 wide and is padded to 23. "  --mac XX-XX-XX-XX-XX-XX" is 25 wide, so its description
// moves to the next line, indented 23. Further help lines after a newline get the same indent.
QString UsageText() {
    QString text = QLatin1String(kUsageHead);
    const QString indent(kHelpColumn, QLatin1Char(' '));
    for (const OptionRow& row : kOptions) {
        if (row.before) text += QLatin1String(row.before);
        const QString syntax = HelpSyntax(row);
        if (syntax.isEmpty()) continue;
        QString line = QStringLiteral("  ") + syntax;
        const QStringList help = QString::fromLatin1(row.help).split(QLatin1Char('\n'));
        // An empty first help line, as on the fetch-from row, leaves the syntax alone on its line
        // without padding.
        if (!help.first().isEmpty()) {
            if (line.size() < kHelpColumn)
                line = line.leftJustified(kHelpColumn);
            else
                line += QLatin1Char('\n') + indent;
        }
        text += line + help.first() + QLatin1Char('\n');
        for (qsizetype k = 1; k < help.size(); ++k) text += indent + help[k] + QLatin1Char('\n');
    }
    return text;
}

// Returns false with error set at the first problem found. Fields of *options that no given option
// touches keep whatever the caller put there, and the block sets are added to, not cleared; only
// modules is rebuilt.
bool ParseOptions(const QStringList& args, SimulatorOptions* options, QString* error) {
    QCommandLineParser parser;
    parser.addOptions(ParserOptions());
    // Checked before parsing because the parser would end the options at "--" and take the words
    // after it as positional.
    if (HasLoneDoubleDash(args)) {
        *error = UnknownOption(QStringLiteral("--"));
        return false;
    }
    // The parser expects the program name as its first word, so one is prepended.
    if (!parser.parse(QStringList{QStringLiteral("tessaly-modsim")} + args)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            *error = UnknownOption(WordNaming(parser.unknownOptionNames().first(), args));
            return false;
        }
        // Any word after an option is its value, so only the last word can lack one.
        const QString last = args.isEmpty() ? QString() : args.last();
        // Only a final "--name" of a value-taking option counts as lacking its value; forms such
        // as "--count=" fall through to the checks below.
        const OptionRow* option =
            last.startsWith(QLatin1String("--")) ? FindOption(last.mid(2)) : nullptr;
        if (option && option->valueName) {
            // name is on the list because an empty name is accepted, so an appended empty value
            // would raise no error.
            if (SaysNeedsValue(last.mid(2))) {
                *error = last + QStringLiteral(" needs a value");
                return false;
            }
            // An empty value fails every other option's check, which then says what it takes.
            return ParseOptions(args + QStringList{QString()}, options, error);
        }
        // A switch given a value ("--dhcp=1").
        for (const QString& arg : args) {
            // A switch given "=value", e.g. "--dhcp=1", is reported as an unknown option rather
            // than with the parser's own text.
            const OptionRow* given = arg.startsWith(QLatin1String("--"))
                                         ? FindOption(arg.mid(2).section(QLatin1Char('='), 0, 0))
                                         : nullptr;
            if (given && !given->valueName && arg.contains(QLatin1Char('='))) {
                *error = UnknownOption(arg);
                return false;
            }
        }
        *error = parser.errorText();
        return false;
    }
    // The program takes no bare words, so the first one is reported as an unknown option.
    if (!parser.positionalArguments().isEmpty()) {
        *error = UnknownOption(parser.positionalArguments().first());
        return false;
    }
    const auto has = [&](const char* name) { return parser.isSet(QLatin1String(name)); };
    const auto value = [&](const char* name) { return parser.value(QLatin1String(name)); };
    const auto fail = [&](const QString& why) {
        *error = why;
        return false;
    };
    // Scratch for each parsed number; each field is written only after its own check passes.
    long n = 0;

    options->help = has("help");
    options->version = has("version");

    long count = 1;
    if (has("count") && !ParseNumber(value("count"), 1, 1000, &count))
        return fail(QStringLiteral("--count takes 1 to 1000"));
    // %n is replaced with each module's 1-based number below.
    const QString name = has("name") ? value("name") : QStringLiteral("MOD-%n");
    platform::MacAddress mac{0x00, 0x1A, 0x2B, 0x00, 0x00, 0x01};
    if (has("mac")) {
        const auto parsed = platform::ParseMac(value("mac"));
        if (!parsed)
            return fail(QStringLiteral("--mac takes six hexadecimal pairs like 00-1A-2B-00-00-01"));
        mac = *parsed;
    }
    const bool sameMac = has("same-mac");
    // Host-order address; module k reports this plus k.
    uint32_t address = 0xC0A84D64;  // 192.168.77.100
    if (has("ip") && !platform::ParseIPv4(value("ip"), &address))
        return fail(QStringLiteral("--ip takes a dotted IPv4 address"));

    // Copied into every module before that module's name, MAC and address are filled in.
    ModuleConfig common;
    common.dhcp = has("dhcp");
    if (has("mode")) {
        const QString mode = value("mode");
        if (mode != QLatin1String("server") && mode != QLatin1String("client"))
            return fail(QStringLiteral("--mode takes server or client"));
        common.clientMode = mode == QLatin1String("client");
    }
    // Ports are range-checked as long before being narrowed to uint16_t.
    for (const auto& [option, port] : {std::pair{"server-port", &common.serverPort},
                                       std::pair{"client-port", &common.clientPort}}) {
        if (!has(option)) continue;
        if (!ParseNumber(value(option), 0, 65535, &n))
            return fail(QStringLiteral("--%1 takes 0 to 65535").arg(QLatin1String(option)));
        *port = static_cast<uint16_t>(n);
    }
    // The two names map to 0 and 1, and any byte may also be given as a number, e.g. "0x02" gives
    // 2.
    if (has("status")) {
        const QString status = value("status");
        if (status == QLatin1String("idle"))
            common.status = 0;
        else if (status == QLatin1String("connected"))
            common.status = 1;
        else if (ParseNumber(status, 0, 255, &n))
            common.status = static_cast<uint8_t>(n);
        else
            return fail(QStringLiteral("--status takes idle, connected or 0 to 255"));
    }
    // A length below kFullReplyLength truncates each reply in BuildSearchReply; 0 gives an empty
    // reply.
    if (has("reply-length")) {
        if (!ParseNumber(value("reply-length"), 0, kFullReplyLength, &n))
            return fail(QStringLiteral("--reply-length takes 0 to %1").arg(kFullReplyLength));
        common.replyLength = static_cast<int>(n);
    }

    options->broadcastReplies = has("broadcast");
    if (has("bind")) {
        // The address is only validated here, and bindAddress keeps the text as given.
        uint32_t ignored = 0;
        if (!platform::ParseIPv4(value("bind"), &ignored))
            return fail(QStringLiteral("--bind takes a dotted IPv4 address"));
        options->bindAddress = value("bind");
    }
    // The whole numbers that go as they are into one field each.
    struct Bounded {
        const char* option;
        long low;
        long high;
        int* field;
        const char* range;  // what the option takes, for the mistake
    };
    // A null range text makes the message show the numeric bounds themselves, as for blksize and
    // windowsize.
    const Bounded bounded[] = {
        {"gap-us", 0, 1000000, &options->gapMicroseconds, "0 to 1000000"},
        {"delay-ms", 0, 60000, &options->delayMs, "0 to 60000"},
        {"blksize", kMinBlockSize, kMaxBlockSize, &options->fetch.blockSize, nullptr},
        {"windowsize", 1, kMaxWindowSize, &options->fetch.windowSize, nullptr},
        {"tftp-retries", 0, 10000, &options->fetch.maxRetries, "0 to 10000"},
        {"loss-percent", 0, 100, &options->fetch.lossPercent, "0 to 100"},
        {"vanish-after", 0, 1000000, &options->fetch.vanishAfterBlocks, "a number of blocks"},
        {"faulty-module", 1, 1000, &options->faultyModule, "1 to 1000"},
        {"tftp-timeout-ms", 100, 60000, &options->fetch.timeoutMs, "100 to 60000"},
    };
    for (const Bounded& b : bounded) {
        if (!has(b.option)) continue;
        if (!ParseNumber(value(b.option), b.low, b.high, &n)) {
            const QString range = b.range ? QLatin1String(b.range)
                                          : QStringLiteral("%1 to %2").arg(b.low).arg(b.high);
            return fail(QStringLiteral("--%1 takes %2").arg(QLatin1String(b.option), range));
        }
        *b.field = static_cast<int>(n);
    }
    options->answerSearch = !has("no-search");
    options->listenForUpgrade = !has("no-upgrade");
    // --no-fetch only turns fetching off; the fault options still apply to any later fetch.
    if (has("no-fetch")) options->fetch.fetch = false;
    // Each option may be repeated, and each value may list several numbers. For example,
    // "--lose-blocks 2,5 --lose-blocks 5,7" collects 2, 5 and 7, because duplicates merge in the
    // set. Block 0 and empty items are rejected.
    for (const auto& [option, blocks] :
         {std::pair{"lose-blocks", &options->fetch.loseBlocks},
          std::pair{"reorder-blocks", &options->fetch.reorderBlocks}}) {
        for (const QString& list : parser.values(QLatin1String(option))) {
            for (const QString& block : list.split(QLatin1Char(','))) {
                if (!ParseNumber(block, 1, 65535, &n))
                    return fail(QStringLiteral("--%1 takes block numbers like 2,5")
                                    .arg(QLatin1String(option)));
                blocks->insert(static_cast<int>(n));
            }
        }
    }
    // The server field stays 0 until set, and the pairing check below treats 0 as not given.
    if (has("fetch-from") && !platform::ParseIPv4(value("fetch-from"), &options->direct.server))
        return fail(QStringLiteral("--fetch-from takes a dotted IPv4 address"));
    if (has("fetch-file")) {
        if (value("fetch-file").isEmpty())
            return fail(QStringLiteral("--fetch-file takes a file name"));
        options->direct.file = value("fetch-file").toLocal8Bit();
    }
    // --bootp alone also turns booting on.
    if (has("boot") || has("bootp")) options->boot.enabled = true;
    if (has("bootp")) options->boot.bootp = true;
    if (has("boot-interface")) {
        if (value("boot-interface").isEmpty())
            return fail(QStringLiteral("--boot-interface takes an interface name"));
        options->boot.interfaceName = value("boot-interface").toLocal8Bit();
    }
    if (has("boot-forever")) options->boot.retryForever = true;

    // Setting exactly one of server and file is the mistake; setting both or neither passes.
    if ((options->direct.server != 0) != !options->direct.file.isEmpty())
        return fail(QStringLiteral("--fetch-from and --fetch-file go together"));
    // With --ip given, modules later fetch from their own addresses; UpgradeFetchOf applies this
    // only when there is more than one module.
    options->direct.fromModuleAddresses = has("ip");
    options->boot.mac = mac;
    options->modules.clear();
    for (int k = 0; k < count; ++k) {
        ModuleConfig module = common;
        QString moduleName = name;
        moduleName.replace(QLatin1String("%n"), QString::number(k + 1));
        // The limit counts encoded bytes, not characters.
        module.name = moduleName.toLocal8Bit().left(discovery::kNameLength);
        module.mac = sameMac ? mac : MacPlus(mac, k);
        module.address = address + static_cast<uint32_t>(k);
        options->modules.push_back(module);
    }
    return true;
}

// k is the module's 0-based index. When a faulty module is chosen, every other module gets the
// defaults for the fetch switch and the four fault settings, but keeps the chosen timeout,
// retries, block size and window size. For example, with --faulty-module 2 only index 1 keeps its
// faults.
FetchBehaviour UpgradeFetchOf(const SimulatorOptions& options, size_t k) {
    FetchBehaviour behaviour = options.fetch;
    if (options.faultyModule > 0 && k + 1 != static_cast<size_t>(options.faultyModule)) {
        const FetchBehaviour clean;
        behaviour.fetch = clean.fetch;
        behaviour.loseBlocks = clean.loseBlocks;
        behaviour.reorderBlocks = clean.reorderBlocks;
        behaviour.lossPercent = clean.lossPercent;
        behaviour.vanishAfterBlocks = clean.vanishAfterBlocks;
    }
    // A module's own address becomes its source only with --ip and more than one module, and only
    // for an index that has a module.
    if (options.direct.fromModuleAddresses && options.modules.size() > 1 &&
        k < options.modules.size())
        behaviour.sourceAddress = options.modules[k].address;
    return behaviour;
}

// Fills a zeroed buffer of kFullReplyLength bytes, writing each field at its fixed offset, so
// unwritten bytes stay zero.
QByteArray BuildSearchReply(const ModuleConfig& module) {
    using namespace discovery;
    QByteArray reply(kFullReplyLength, '\0');
    platform::WireWriter out(reinterpret_cast<uint8_t*>(reply.data()),
                             static_cast<size_t>(reply.size()));
    out.Bytes(kSignature);
    out.Seek(offset::kType);
    out.U8(SEARCH_REPLY);
    out.Seek(offset::kName);
    out.Field(std::string_view(module.name.constData(), static_cast<size_t>(module.name.size())),
              kNameLength);
    out.Seek(offset::kMac);
    out.Bytes(module.mac);
    out.Seek(offset::kFlags);
    // The flags byte ORs the client-mode and DHCP bits, so both can be set together.
    out.U8(static_cast<uint8_t>((module.clientMode ? kFlagClientMode : 0) |
                                (module.dhcp ? kFlagDhcp : 0)));
    out.Seek(offset::kAddress);
    out.U32(module.address);
    out.Seek(offset::kServerPort);
    out.U16(module.serverPort);
    out.Seek(offset::kClientPort);
    out.U16(module.clientPort);
    out.Seek(offset::kConnectionState);
    out.U8(module.status);
    // Q_ASSERT checks only in debug builds; a release build returns the reply whatever the
    // writer's state.
    Q_ASSERT(out.ok());
    // A negative replyLength keeps all kFullReplyLength bytes.
    if (module.replyLength >= 0) reply.truncate(module.replyLength);
    return reply;
}

}  // namespace modsim
