#include "tools/modsim/ModuleConfig.h"

#include <QRegularExpression>
#include <algorithm>

#include "discovery/ModulePacket.h"
#include "platform/NetAddress.h"
#include "platform/UdpSocket.h"
#include "tools/modsim/TftpReceiveWindow.h"

namespace modsim {
namespace {

platform::MacAddress MacPlus(platform::MacAddress mac, int add) {
    for (int i = 5; i >= 0 && add > 0; --i) {
        const int sum = mac[static_cast<size_t>(i)] + add;
        mac[static_cast<size_t>(i)] = static_cast<uint8_t>(sum & 0xFF);
        add = sum >> 8;
    }
    return mac;
}

bool ParseNumber(const QString& text, long low, long high, long* value) {
    bool ok = false;
    const long v = text.toLong(&ok, 0);
    if (!ok || v < low || v > high) return false;
    *value = v;
    return true;
}

}  // namespace

QString UsageText() {
    return QStringLiteral(
        "Usage: tessaly-modsim [options]\n"
        "\n"
        "Simulates network modules for Tessaly. Answers each search request on UDP port 25122\n"
        "with one reply per module, and listens on UDP port 25124 for the 164-byte upgrade\n"
        "request, printing what arrived. Runs until it is stopped.\n"
        "\n"
        "Options:\n"
        "  --count N            number of modules, 1 to 1000 (default 1)\n"
        "  --name TEXT          module name, at most 16 bytes; %n becomes the module's number\n"
        "                       (default \"MOD-%n\"); an empty text gives nameless modules\n"
        "  --mac XX-XX-XX-XX-XX-XX\n"
        "                       MAC address of the first module; the next ones count up\n"
        "                       (default 00-1A-2B-00-00-01)\n"
        "  --same-mac           every module reports the first module's MAC address\n"
        "  --ip A.B.C.D         address the first module reports; the next ones count up\n"
        "                       (default 192.168.77.100)\n"
        "  --dhcp               the modules take their address by DHCP\n"
        "  --mode server|client the modules' mode (default server)\n"
        "  --server-port N      port used in server mode (default 4001)\n"
        "  --client-port N      port used in client mode (default 5001)\n"
        "  --status idle|connected|N\n"
        "                       connection state byte (default idle)\n"
        "  --reply-length N     send only the first N bytes of each reply (default 128)\n"
        "  --broadcast          send replies to 255.255.255.255 instead of to the requester\n"
        "  --bind A.B.C.D       address to listen on (default 0.0.0.0, which hears broadcasts)\n"
        "  --gap-us N           pause between two replies of one burst (default 100)\n"
        "  --delay-ms N         wait this long before answering a request (default 0)\n"
        "  --no-search          do not answer search requests\n"
        "  --no-upgrade         do not listen for upgrade requests\n"
        "\n"
        "Upgrades: on an upgrade request the module fetches the named image by TFTP from the\n"
        "address in the request and prints its size and SHA-256. With --ip and several modules\n"
        "each module fetches from its own address (which must be on an interface), and its\n"
        "line starts \"upgrade N\".\n"
        "  --no-fetch           only print the request\n"
        "  --blksize N          ask for N-byte blocks, 8 to 65464 (RFC 2348; default: not asked)\n"
        "  --windowsize N       ask for windows of N blocks, 1 to 64 (RFC 7440; default: not\n"
        "                       asked, lock-step); a server that does not acknowledge it is\n"
        "                       answered in lock-step\n"
        "  --lose-blocks N,M    ignore the first arrival of these DATA blocks (as if lost)\n"
        "  --reorder-blocks N,M hold the first arrival of these DATA blocks back and handle it\n"
        "                       after the next arrival (as if they came out of order)\n"
        "  --loss-percent P     ignore this share of DATA arrivals at random\n"
        "  --vanish-after N     stop answering after N DATA blocks, as a module that lost power\n"
        "  --faulty-module N    only module N (1 for the first) has the faults above and\n"
        "                       --no-fetch; the others fetch cleanly (default: every module)\n"
        "  --tftp-timeout-ms N  wait before repeating a request or an ACK (default 3000)\n"
        "  --tftp-retries N     repeats before a fetch gives up, 0 to 10000 (default 5)\n"
        "\n"
        "Direct fetch: every module fetches FILE from ADDRESS by TFTP at once, without an\n"
        "upgrade request, prints its line and the simulator exits (0: every image fetched).\n"
        "With --ip each module fetches from its own address, which must be on an interface.\n"
        "  --fetch-from ADDRESS --fetch-file FILE\n"
        "\n"
        "Network boot: the module obtains an address by DHCP (or BOOTP) from port 68, prints\n"
        "what the server gave, fetches the boot file from the server it names and prints its\n"
        "size and SHA-256. With --no-search and --no-upgrade it then exits (0: image fetched).\n"
        "  --boot               boot by DHCP, with the first module's MAC address\n"
        "  --bootp              boot by BOOTP instead\n"
        "  --boot-interface IF  the interface to boot on (needed where there are several)\n"
        "  --boot-forever       keep asking until a server answers\n"
        "  --help               show this text\n"
        "  --version            show the version\n");
}

bool ParseOptions(const QStringList& args, SimulatorOptions* options, QString* error) {
    long count = 1;
    QString name = QStringLiteral("MOD-%n");
    platform::MacAddress mac{0x00, 0x1A, 0x2B, 0x00, 0x00, 0x01};
    bool sameMac = false;
    uint32_t address = 0xC0A84D64;  // 192.168.77.100
    bool addressGiven = false;
    ModuleConfig common;

    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        auto value = [&](QString* out) {
            if (i + 1 >= args.size()) {
                *error = arg + QStringLiteral(" needs a value");
                return false;
            }
            *out = args[++i];
            return true;
        };
        QString v;
        long n = 0;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options->help = true;
        } else if (arg == QLatin1String("--version")) {
            options->version = true;
        } else if (arg == QLatin1String("--count")) {
            if (!value(&v) || !ParseNumber(v, 1, 1000, &count))
                return *error = QStringLiteral("--count takes 1 to 1000"), false;
        } else if (arg == QLatin1String("--name")) {
            if (!value(&v)) return false;
            name = v;
        } else if (arg == QLatin1String("--mac")) {
            const auto parsed = value(&v) ? platform::ParseMac(v) : std::nullopt;
            if (!parsed)
                return *error = QStringLiteral(
                           "--mac takes six hexadecimal pairs like 00-1A-2B-00-00-01"),
                       false;
            mac = *parsed;
        } else if (arg == QLatin1String("--same-mac")) {
            sameMac = true;
        } else if (arg == QLatin1String("--ip")) {
            if (!value(&v) || !platform::ParseIPv4(v, &address))
                return *error = QStringLiteral("--ip takes a dotted IPv4 address"), false;
            addressGiven = true;
        } else if (arg == QLatin1String("--dhcp")) {
            common.dhcp = true;
        } else if (arg == QLatin1String("--mode")) {
            if (!value(&v) || (v != QLatin1String("server") && v != QLatin1String("client")))
                return *error = QStringLiteral("--mode takes server or client"), false;
            common.clientMode = v == QLatin1String("client");
        } else if (arg == QLatin1String("--server-port") || arg == QLatin1String("--client-port")) {
            if (!value(&v) || !ParseNumber(v, 0, 65535, &n))
                return *error = arg + QStringLiteral(" takes 0 to 65535"), false;
            (arg == QLatin1String("--server-port") ? common.serverPort : common.clientPort) =
                static_cast<uint16_t>(n);
        } else if (arg == QLatin1String("--status")) {
            if (!value(&v)) return false;
            if (v == QLatin1String("idle"))
                common.status = 0;
            else if (v == QLatin1String("connected"))
                common.status = 1;
            else if (ParseNumber(v, 0, 255, &n))
                common.status = static_cast<uint8_t>(n);
            else
                return *error = QStringLiteral("--status takes idle, connected or 0 to 255"), false;
        } else if (arg == QLatin1String("--reply-length")) {
            if (!value(&v) || !ParseNumber(v, 0, kFullReplyLength, &n))
                return *error =
                           QStringLiteral("--reply-length takes 0 to %1").arg(kFullReplyLength),
                       false;
            common.replyLength = static_cast<int>(n);
        } else if (arg == QLatin1String("--broadcast")) {
            options->broadcastReplies = true;
        } else if (arg == QLatin1String("--bind")) {
            uint32_t ignored = 0;
            if (!value(&v) || !platform::ParseIPv4(v, &ignored))
                return *error = QStringLiteral("--bind takes a dotted IPv4 address"), false;
            options->bindAddress = v;
        } else if (arg == QLatin1String("--gap-us")) {
            if (!value(&v) || !ParseNumber(v, 0, 1000000, &n))
                return *error = QStringLiteral("--gap-us takes 0 to 1000000"), false;
            options->gapMicroseconds = static_cast<int>(n);
        } else if (arg == QLatin1String("--delay-ms")) {
            if (!value(&v) || !ParseNumber(v, 0, 60000, &n))
                return *error = QStringLiteral("--delay-ms takes 0 to 60000"), false;
            options->delayMs = static_cast<int>(n);
        } else if (arg == QLatin1String("--no-search")) {
            options->answerSearch = false;
        } else if (arg == QLatin1String("--no-upgrade")) {
            options->listenForUpgrade = false;
        } else if (arg == QLatin1String("--no-fetch")) {
            options->fetch.fetch = false;
        } else if (arg == QLatin1String("--lose-blocks") ||
                   arg == QLatin1String("--reorder-blocks")) {
            std::set<int>& blocks = arg == QLatin1String("--lose-blocks")
                                        ? options->fetch.loseBlocks
                                        : options->fetch.reorderBlocks;
            if (!value(&v)) return false;
            for (const QString& block : v.split(QLatin1Char(','))) {
                if (!ParseNumber(block, 1, 65535, &n))
                    return *error = arg + QStringLiteral(" takes block numbers like 2,5"), false;
                blocks.insert(static_cast<int>(n));
            }
        } else if (arg == QLatin1String("--blksize")) {
            if (!value(&v) || !ParseNumber(v, kMinBlockSize, kMaxBlockSize, &n))
                return *error = QStringLiteral("--blksize takes %1 to %2")
                                    .arg(kMinBlockSize)
                                    .arg(kMaxBlockSize),
                       false;
            options->fetch.blockSize = static_cast<int>(n);
        } else if (arg == QLatin1String("--windowsize")) {
            if (!value(&v) || !ParseNumber(v, 1, kMaxWindowSize, &n))
                return *error = QStringLiteral("--windowsize takes 1 to %1").arg(kMaxWindowSize),
                       false;
            options->fetch.windowSize = static_cast<int>(n);
        } else if (arg == QLatin1String("--tftp-retries")) {
            if (!value(&v) || !ParseNumber(v, 0, 10000, &n))
                return *error = QStringLiteral("--tftp-retries takes 0 to 10000"), false;
            options->fetch.maxRetries = static_cast<int>(n);
        } else if (arg == QLatin1String("--fetch-from")) {
            if (!value(&v) || !platform::ParseIPv4(v, &options->direct.server))
                return *error = QStringLiteral("--fetch-from takes a dotted IPv4 address"), false;
        } else if (arg == QLatin1String("--fetch-file")) {
            if (!value(&v) || v.isEmpty())
                return *error = QStringLiteral("--fetch-file takes a file name"), false;
            options->direct.file = v.toLocal8Bit();
        } else if (arg == QLatin1String("--loss-percent")) {
            if (!value(&v) || !ParseNumber(v, 0, 100, &n))
                return *error = QStringLiteral("--loss-percent takes 0 to 100"), false;
            options->fetch.lossPercent = static_cast<int>(n);
        } else if (arg == QLatin1String("--vanish-after")) {
            if (!value(&v) || !ParseNumber(v, 0, 1000000, &n))
                return *error = QStringLiteral("--vanish-after takes a number of blocks"), false;
            options->fetch.vanishAfterBlocks = static_cast<int>(n);
        } else if (arg == QLatin1String("--faulty-module")) {
            if (!value(&v) || !ParseNumber(v, 1, 1000, &n))
                return *error = QStringLiteral("--faulty-module takes 1 to 1000"), false;
            options->faultyModule = static_cast<int>(n);
        } else if (arg == QLatin1String("--tftp-timeout-ms")) {
            if (!value(&v) || !ParseNumber(v, 100, 60000, &n))
                return *error = QStringLiteral("--tftp-timeout-ms takes 100 to 60000"), false;
            options->fetch.timeoutMs = static_cast<int>(n);
        } else if (arg == QLatin1String("--boot")) {
            options->boot.enabled = true;
        } else if (arg == QLatin1String("--bootp")) {
            options->boot.enabled = options->boot.bootp = true;
        } else if (arg == QLatin1String("--boot-interface")) {
            if (!value(&v) || v.isEmpty())
                return *error = QStringLiteral("--boot-interface takes an interface name"), false;
            options->boot.interfaceName = v.toLocal8Bit();
        } else if (arg == QLatin1String("--boot-forever")) {
            options->boot.retryForever = true;
        } else {
            *error = QStringLiteral("unknown option %1 (see --help)").arg(arg);
            return false;
        }
    }

    if ((options->direct.server != 0) != !options->direct.file.isEmpty())
        return *error = QStringLiteral("--fetch-from and --fetch-file go together"), false;
    options->direct.fromModuleAddresses = addressGiven;
    options->boot.mac = mac;
    options->modules.clear();
    for (int k = 0; k < count; ++k) {
        ModuleConfig module = common;
        QString moduleName = name;
        moduleName.replace(QLatin1String("%n"), QString::number(k + 1));
        module.name = moduleName.toLocal8Bit().left(discovery::kNameLength);
        module.mac = sameMac ? mac : MacPlus(mac, k);
        module.address = address + static_cast<uint32_t>(k);
        options->modules.push_back(module);
    }
    return true;
}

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
    if (options.direct.fromModuleAddresses && options.modules.size() > 1 &&
        k < options.modules.size())
        behaviour.sourceAddress = options.modules[k].address;
    return behaviour;
}

QByteArray BuildSearchReply(const ModuleConfig& module) {
    using namespace discovery;
    QByteArray reply(kFullReplyLength, '\0');
    auto put = [&](int at, uint8_t byte) { reply[at] = static_cast<char>(byte); };
    std::copy(kSignature.begin(), kSignature.end(), reply.begin());
    put(offset::kType, SEARCH_REPLY);
    std::copy(module.name.begin(),
              module.name.begin() + std::min<qsizetype>(module.name.size(), kNameLength),
              reply.begin() + offset::kName);
    for (int i = 0; i < kMacLength; ++i) put(offset::kMac + i, module.mac[static_cast<size_t>(i)]);
    put(offset::kFlags, static_cast<uint8_t>((module.clientMode ? kFlagClientMode : 0) |
                                             (module.dhcp ? kFlagDhcp : 0)));
    platform::IPv4ToBytes(module.address, reinterpret_cast<uint8_t*>(reply.data()) + offset::kAddress);
    put(offset::kServerPort, static_cast<uint8_t>(module.serverPort >> 8));
    put(offset::kServerPort + 1, static_cast<uint8_t>(module.serverPort));
    put(offset::kClientPort, static_cast<uint8_t>(module.clientPort >> 8));
    put(offset::kClientPort + 1, static_cast<uint8_t>(module.clientPort));
    put(offset::kConnectionState, module.status);
    if (module.replyLength >= 0) reply.truncate(module.replyLength);
    return reply;
}

}  // namespace modsim
