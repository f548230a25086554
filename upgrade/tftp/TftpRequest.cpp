/*
 * Splits a received read request into views of its name, mode and options, without copying, and
 * reduces a requested name to an entry directly in the served folder. A missing zero terminator
 * empties the later parts instead of failing.
 */
#include "upgrade/tftp/TftpRequest.h"

#include "platform/WireReader.h"
#include "upgrade/tftp/TftpProtocol.h"

namespace tftp {

namespace {

// The bytes up to the next zero byte (or the end); *rest starts after that zero, and
// *terminated tells whether there was one.
std::string_view TakeString(std::string_view* rest, bool* terminated) {
    const size_t zero = rest->find('\0');
    *terminated = zero != std::string_view::npos;
    const std::string_view text = rest->substr(0, *terminated ? zero : rest->size());
    // Skipping past the zero makes the next call start at the next field; with no zero the whole
    // rest is used up.
    rest->remove_prefix(*terminated ? zero + 1 : rest->size());
    return text;
}

}  // namespace

bool ParseReadRequest(const uint8_t* data, int length, ReadRequest* request) {
    if (length < 0) return false;
    platform::WireReader reader(data, static_cast<size_t>(length));
    // Only the opcode is checked, so a read request with an empty name still parses.
    if (reader.U16() != kOpReadRequest || !reader.ok()) return false;
    std::string_view rest = reader.Rest();
    bool terminated = false;
    request->name = TakeString(&rest, &terminated);
    request->mode = terminated ? TakeString(&rest, &terminated) : std::string_view();
    // For "fw.bin\0octet" with no final zero: the mode is "octet", unterminated, so the options
    // are empty.
    request->options = terminated ? rest : std::string_view();
    return true;
}

bool FolderLevelName(std::string_view requested, std::string_view* fileName) {
    std::string_view name = requested;
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    // "/fw.bin" gives "fw.bin", but "//fw.bin" keeps one "/" and is refused; "..", ".x" and "" are
    // refused too.
    if (name.empty() || name.front() == '.' || name.find_first_of("/\\") != std::string_view::npos)
        return false;
    *fileName = name;
    return true;
}

}  // namespace tftp
