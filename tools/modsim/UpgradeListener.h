#pragma once

#include <QTextStream>
#include <functional>

#include "platform/UdpSocket.h"
#include "tools/modsim/ModuleBoot.h"

namespace modsim {

// Listens on UDP port 25124 for the upgrade request, prints what arrived and, unless told
// not to, fetches the named image by TFTP from the address in the request.
class UpgradeListener : public platform::UdpSocket {
public:
    UpgradeListener(const QString& bindAddress, QTextStream& log, const FetchBehaviour& fetch = {});
    bool Start();
    // What the module a request names (by its MAC address) does on it, and the name its fetch
    // line goes by; unset: every request is fetched the same way, under "upgrade".
    using ModuleFetch =
        std::function<FetchBehaviour(const platform::MacAddress& mac, QString* prefix)>;
    void SetModuleFetch(ModuleFetch moduleFetch) { m_moduleFetch = std::move(moduleFetch); }

    static constexpr uint16_t kUpgradePort = 25124;

protected:
    void OnReceive(int errorCode) override;

private:
    QString m_bindAddress;
    QTextStream& m_log;
    FetchBehaviour m_fetch;
    ModuleFetch m_moduleFetch;
};

}  // namespace modsim
