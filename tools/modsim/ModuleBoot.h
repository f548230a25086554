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
    int lossPercent = 0;
    int vanishAfterBlocks = -1;
    int timeoutMs = 3000;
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
// "<prefix>: fetched "<file>" from <server>: <n> bytes in <k> blocks, sha256 <hex>" or why
// it failed, on the thread of the event loop; then calls done(ok) there.
void StartFetch(const QString& prefix, uint32_t server, const QByteArray& file,
                const FetchBehaviour& behaviour, QTextStream& log,
                std::function<void(bool ok)> done = {});

// Boots as the options say and fetches the boot file; prints what the server gave and the
// fetch's line; then calls done(ok) on the thread of the event loop.
void StartBoot(const BootOptions& boot, const FetchBehaviour& behaviour, QTextStream& log,
               std::function<void(bool ok)> done);

}  // namespace modsim
