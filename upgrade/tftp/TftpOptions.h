#pragma once

#include <cstdint>
#include <string_view>

#include "upgrade/tftp/TftpProtocol.h"

namespace tftp {

// What a read session runs with after option negotiation.
struct SessionOptions {
    int blockSize = kDefaultBlockSize;
    int retransmitIntervalMs = kRetransmitIntervalMs;
    // Blocks sent before an ACK is awaited; 0 when windowsize was not acknowledged (lock-step).
    int windowSize = 0;
};

// Negotiates the options of a read request (RFC 2347) for a file of fileSize bytes. Honours
// blksize (RFC 2348, clamped to kMaxBlockSize; below kMinBlockSize it is left out), tsize
// (RFC 2349, answered with the real size; left out for an empty file), timeout (RFC 2349,
// 1..kMaxTimeoutSeconds) and windowsize (RFC 7440, clamped to kMaxWindowSize; 0 is left out).
// The option acknowledgement lists only what is honoured, under the
// client's spelling of each name; unknown, malformed, repeated or out-of-range options are left
// out. Writes the whole OACK packet (opcode included) into oack and returns its length, or 0 when
// no option is honoured: the request is then served as one without options.
int NegotiateOptions(std::string_view optionBytes, int64_t fileSize, SessionOptions* options,
                     uint8_t* oack, int oackCapacity);

}  // namespace tftp
