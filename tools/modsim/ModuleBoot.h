#pragma once

#include <QByteArray>
#include <QTextStream>
#include <cstdint>
#include <functional>
#include <set>

#include "platform/NetAddress.h"

namespace modsim {

// How a simulated module fetches an image, and how badly it behaves while doing so.
struct FetchBehaviour {
    bool fetch = true;  // on an upgrade request; false: only print the request
    std::set<int> loseBlocks;
    std::set<int> reorderBlocks;
    int lossPercent = 0;
    int vanishAfterBlocks = -1;
    int timeoutMs = 3000;
    int maxRetries = 5;
    int blockSize = 0;           // 0: not asked for
    int windowSize = 0;          // 0: not asked for
    uint32_t sourceAddress = 0;  // host order; 0: any
};

// A fetch started from the command line, without an upgrade request: every module fetches
// `file` from `server` at once, each from its own address when one is given.
struct DirectFetch {
    uint32_t server = 0;  // host order; 0: none asked for
    QByteArray file;
    bool fromModuleAddresses = false;
};

// A module that boots from the network: an address by DHCP (or BOOTP), then its boot file.
struct BootOptions {
    bool enabled = false;
    bool bootp = false;
    QByteArray interfaceName;
    bool retryForever = false;  // ask again and again until a server answers
    platform::MacAddress mac{};
};

// Fetches `file` from `server` (host order) on a thread of its own and prints one line,
// "<prefix>: fetched "<file>" from <server>: <n> bytes in <k> blocks, sha256 <hex>" (followed by
// " (blksize <b>, windowsize <w>)" when those were asked for) or why it failed, on the thread of
// the event loop; then calls done(ok) there.
void StartFetch(const QString& prefix, uint32_t server, const QByteArray& file,
                const FetchBehaviour& behaviour, QTextStream& log,
                std::function<void(bool ok)> done = {});

// Boots as the options say and fetches the boot file; prints what the server gave and the
// fetch's line; then calls done(ok) on the thread of the event loop.
void StartBoot(const BootOptions& boot, const FetchBehaviour& behaviour, QTextStream& log,
               std::function<void(bool ok)> done);

}  // namespace modsim
