#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "tools/modsim/ModuleBoot.h"

namespace modsim {

// One simulated module as its search reply describes it.
struct ModuleConfig {
    QByteArray name;  // up to 16 bytes; empty: a nameless module
    platform::MacAddress mac{};
    bool dhcp = false;
    uint32_t address = 0;  // host order
    uint16_t serverPort = 4001;
    uint16_t clientPort = 5001;
    bool clientMode = false;
    uint8_t status = 0;    // 0 idle, 1 connected, other unknown
    int replyLength = -1;  // -1: the whole reply; less imitates a module that sends a short one
};

// Everything the command line sets.
struct SimulatorOptions {
    std::vector<ModuleConfig> modules;
    QString bindAddress = QStringLiteral("0.0.0.0");
    bool broadcastReplies = false;
    int gapMicroseconds = 100;  // between two replies of one burst
    int delayMs = 0;            // before the first reply to a request
    bool answerSearch = true;
    bool listenForUpgrade = true;
    FetchBehaviour fetch;  // what a module does on an upgrade request
    int faultyModule = 0;  // 1-based: only this module has the fetch faults; 0: every module
    DirectFetch direct;    // modules that fetch at once, without an upgrade request
    BootOptions boot;      // a module that boots from the network
    bool help = false;
    bool version = false;
};

// Reads the command line (without the program name). On a mistake returns false and says why.
bool ParseOptions(const QStringList& args, SimulatorOptions* options, QString* error);

QString UsageText();

// What module k (0-based) does on an upgrade request: the fetch faults only where they apply,
// and, with --ip and several modules, from the module's own address.
FetchBehaviour UpgradeFetchOf(const SimulatorOptions& options, size_t k);

// The bytes a module sends in answer to a search request.
QByteArray BuildSearchReply(const ModuleConfig& module);

// The full length of a reply this simulator sends.
inline constexpr int kFullReplyLength = 128;

}  // namespace modsim
