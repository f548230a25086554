#include "upgrade/tftp/TftpOptions.h"

#include <strings.h>

#include <algorithm>
#include <charconv>

#include "platform/WireReader.h"
#include "platform/WireWriter.h"

namespace tftp {

namespace {

bool NameIs(std::string_view name, const char* option) {
    const size_t length = std::char_traits<char>::length(option);
    return name.size() == length && ::strncasecmp(name.data(), option, length) == 0;
}

// Plain decimal digits only (no sign, no blanks).
bool ParseDecimal(std::string_view text, int64_t* value) {
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return std::from_chars(text.data(), text.data() + text.size(), *value).ec == std::errc();
}

// One option of the OACK: its name and its value in decimal, each with its terminating zero.
void AddOption(platform::WireWriter* oack, std::string_view name, int64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    oack->CString(name);
    oack->CString(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

}  // namespace

int NegotiateOptions(std::string_view optionBytes, int64_t fileSize, SessionOptions* options,
                     uint8_t* oack, int oackCapacity) {
    *options = SessionOptions{};
    platform::WireWriter writer(oack, static_cast<size_t>(std::max(oackCapacity, 0)));
    writer.U16(kOpOptionAck);
    constexpr size_t kOptionHeaderSize = 2;
    bool haveBlockSize = false, haveTransferSize = false, haveTimeout = false,
         haveWindowSize = false;

    platform::WireReader request(optionBytes);
    while (request.remaining() > 0) {
        const std::string_view name = request.CString(optionBytes.size());
        const std::string_view text = request.CString(optionBytes.size());
        if (!request.ok()) break;  // a pair needs both terminators

        int64_t value = 0;
        if (NameIs(name, kOptionBlockSize) && !haveBlockSize) {
            if (!ParseDecimal(text, &value) || value < kMinBlockSize) continue;
            haveBlockSize = true;
            options->blockSize = static_cast<int>(value < kMaxBlockSize ? value : kMaxBlockSize);
            AddOption(&writer, name, options->blockSize);
        } else if (NameIs(name, kOptionTransferSize) && !haveTransferSize) {
            // In a read request the client sends 0 (some send any text); the answer is the size.
            // An empty file's size is left out: curl rejects an OACK with tsize 0 and aborts.
            haveTransferSize = true;
            if (fileSize > 0) AddOption(&writer, name, fileSize);
        } else if (NameIs(name, kOptionTimeout) && !haveTimeout) {
            if (!ParseDecimal(text, &value) || value < kMinTimeoutSeconds ||
                value > kMaxTimeoutSeconds)
                continue;
            haveTimeout = true;
            options->retransmitIntervalMs = static_cast<int>(value) * 1000;
            AddOption(&writer, name, value);
        } else if (NameIs(name, kOptionWindowSize) && !haveWindowSize) {
            if (!ParseDecimal(text, &value) || value < kMinWindowSize) continue;
            haveWindowSize = true;
            options->windowSize = static_cast<int>(std::min<int64_t>(value, kMaxWindowSize));
            AddOption(&writer, name, options->windowSize);
        }
    }
    if (!writer.ok() || writer.position() <= kOptionHeaderSize) {
        *options = SessionOptions{};
        return 0;
    }
    return static_cast<int>(writer.position());
}

}  // namespace tftp
