#pragma once

#include <QTextStream>

#include "platform/UdpSocket.h"

namespace modsim {

// Listens on UDP port 25124 for the upgrade request and prints what arrived.
class UpgradeListener : public platform::UdpSocket {
public:
    UpgradeListener(const QString& bindAddress, QTextStream& log);
    bool Start();

    static constexpr uint16_t kUpgradePort = 25124;

protected:
    void OnReceive(int errorCode) override;

private:
    QString bindAddress_;
    QTextStream& log_;
};

}  // namespace modsim
