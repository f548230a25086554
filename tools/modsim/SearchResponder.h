#pragma once

#include <QTextStream>

#include "platform/UdpSocket.h"
#include "tools/modsim/ModuleConfig.h"

namespace modsim {

// Listens on UDP port 25122 and answers every search request with one reply per module.
class SearchResponder : public platform::UdpSocket {
public:
    SearchResponder(const SimulatorOptions& options, QTextStream& log);
    bool Start();

protected:
    void OnReceive(int errorCode) override;

private:
    void Answer(const QString& sender, uint16_t senderPort);

    const SimulatorOptions& m_options;
    QTextStream& m_log;
    std::vector<QByteArray> m_replies;
};

}  // namespace modsim
