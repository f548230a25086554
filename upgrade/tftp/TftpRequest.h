#pragma once

#include <QString>
#include <cstdint>
#include <string_view>

namespace tftp {

// The parts of a read request (RFC 1350 RRQ), as views into the received datagram.
struct ReadRequest {
    std::string_view name;     // up to the first zero byte, or to the end of the datagram
    std::string_view mode;     // never examined: every mode is served byte for byte
    std::string_view options;  // everything after the zero that ends the mode
};

// data starts at the opcode; returns false when the datagram is not a read request.
bool ParseReadRequest(const uint8_t* data, int length, ReadRequest* request);

// A name that stays inside the served folder when appended to it: not absolute and without
// a ".." component. (Symbolic links are checked when the file is opened.)
bool IsNameConfinedToRoot(std::string_view name);

// Client bytes made safe for the log pane: invalid UTF-8 and control or format characters
// (line breaks, bidirectional overrides) become "?".
QString SanitizeForLog(std::string_view bytes);

}  // namespace tftp
