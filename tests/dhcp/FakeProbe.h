#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <memory>

#include "upgrade/dhcp/AddressProbe.h"

// Stands in for the ICMP echo: answers from the event loop for the addresses it is told
// (`silent`: never), and records each ask.
class FakeProbe : public AddressProbe {
public:
    QSet<uint32_t> answering;
    bool silent = false;
    QList<uint32_t> asked;

    void Ask(uint32_t address) override {
        asked.append(address);
        if (silent) return;
        QTimer::singleShot(0, m_pending.get(),
                           [this, address] { Answered(address, answering.contains(address)); });
    }
    void CancelAll() override { m_pending = std::make_unique<QObject>(); }

private:
    std::unique_ptr<QObject> m_pending = std::make_unique<QObject>();
};
