#pragma once

#include <QList>
#include <QSet>

#include "upgrade/dhcp/AddressProbe.h"

// Stands in for the ICMP echo: answers for the addresses it is told, and records each ask.
class FakeProbe : public AddressProbe {
public:
    QSet<uint32_t> answering;
    QList<uint32_t> asked;

    bool IsAddressInUse(uint32_t address) override {
        asked.append(address);
        return answering.contains(address);
    }
};
