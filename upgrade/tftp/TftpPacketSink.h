#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "upgrade/tftp/TftpProtocol.h"

// One DATA packet of a window: its kHeaderSize-byte header and its payload, apart, so that the
// payload is sent from where the image was read into.
struct TftpDataBlock {
    const uint8_t* header;
    const uint8_t* payload;
    int payloadLength;
};

// Where a read session's packets go: the server's own socket (the transfer port).
class TftpPacketSink {
public:
    virtual ~TftpPacketSink() = default;
    virtual void SendPacket(const uint8_t* data, int length, uint32_t address, uint16_t port) = 0;
    // A session is about to answer a new request from address and port. A sink that owns the
    // transfer port takes a fresh one (RFC 1350 transfer IDs), so that whoever learnt the last
    // one cannot drive the next transfer without seeing its packets, and ties it to the client.
    virtual void RenewTransferPort(uint32_t /*address*/, uint16_t /*port*/) {}
    // The session has ended and nothing more comes for its transfer: a sink that owns the
    // transfer port closes it, so that a datagram sent there meets a closed port.
    virtual void ReleaseTransferPort() {}
    // The blocks of a window, in order. A sink that can send them in one call overrides this.
    virtual void SendBlocks(const TftpDataBlock* blocks, int count, uint32_t address,
                            uint16_t port) {
        uint8_t packet[tftp::kPacketBufferSize];
        for (int i = 0; i < count; ++i) {
            const int length = std::min(blocks[i].payloadLength, tftp::kMaxBlockSize);
            std::memcpy(packet, blocks[i].header, tftp::kHeaderSize);
            if (length > 0)
                std::memcpy(packet + tftp::kHeaderSize, blocks[i].payload,
                            static_cast<size_t>(length));
            SendPacket(packet, tftp::kHeaderSize + length, address, port);
        }
    }
};
