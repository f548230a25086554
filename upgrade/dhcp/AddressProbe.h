#pragma once

#include <cstdint>

// Asks the network whether an address is already taken before the server hands it out.
class AddressProbe {
public:
    virtual ~AddressProbe() = default;
    // True when something answers on the address (host order).
    virtual bool IsAddressInUse(uint32_t address) = 0;
};
