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

// The file in the served folder that a requested name stands for. One leading "/" is dropped
// (loaders ask for "/fw.bin"); what remains must name an entry directly in the folder that is
// not hidden: not empty, without "/" or "\", and not beginning with "." (which also rules out
// "." and ".."). Returns false for any other name. Whether the entry is a regular file is
// checked when it is opened.
bool FolderLevelName(std::string_view requested, std::string_view* fileName);

}  // namespace tftp
