#pragma once

#include <cstdint>

// The addresses the DHCP server hands out, host order (first octet most significant): what the
// upgrade window's IP panel holds and what `tessaly-cli serve` takes, captured when the server
// starts. Build one with designated fields; two addresses swapped would still compile.
struct DhcpSettings {
    uint32_t start = 0;    // Start IP: the first address of the pool
    uint32_t end = 0;      // End IP: its last octet ends the pool
    uint32_t gateway = 0;  // option 3
    uint32_t mask = 0;     // option 1
    uint32_t dns = 0;      // option 6
    uint32_t server = 0;   // siaddr ("Sever IP:"): the TFTP server the module fetches from

    bool operator==(const DhcpSettings&) const = default;
};
