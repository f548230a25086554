#pragma once

#include <cstdint>

// Where a read session's packets go: the server's own socket (the transfer port).
class TftpPacketSink {
public:
    virtual ~TftpPacketSink() = default;
    virtual void SendPacket(const uint8_t* data, int length, uint32_t address, uint16_t port) = 0;
};
