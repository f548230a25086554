#include "upgrade/tftp/TftpOptions.h"

#include <strings.h>

#include <algorithm>
#include <charconv>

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

class OackWriter {
public:
    OackWriter(uint8_t* buffer, int capacity) : buffer_(buffer), capacity_(capacity) {
        if (capacity_ >= 2) {
            buffer_[0] = 0;
            buffer_[1] = kOpOptionAck;
            length_ = 2;
        } else {
            failed_ = true;
        }
    }

    void Add(std::string_view name, int64_t value) {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        Put(name);
        Put(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
    }

    bool Empty() const { return length_ <= 2; }
    int Length() const { return failed_ ? 0 : length_; }

private:
    void Put(std::string_view text) {
        if (failed_ || length_ + static_cast<int>(text.size()) + 1 > capacity_) {
            failed_ = true;
            return;
        }
        for (char c : text) buffer_[length_++] = static_cast<uint8_t>(c);
        buffer_[length_++] = 0;
    }

    uint8_t* buffer_;
    int capacity_;
    int length_ = 0;
    bool failed_ = false;
};

}  // namespace

int NegotiateOptions(std::string_view optionBytes, int64_t fileSize, SessionOptions* options,
                     uint8_t* oack, int oackCapacity) {
    *options = SessionOptions{};
    OackWriter writer(oack, oackCapacity);
    bool haveBlockSize = false, haveTransferSize = false, haveTimeout = false,
         haveWindowSize = false;

    std::string_view rest = optionBytes;
    while (!rest.empty()) {
        const size_t nameEnd = rest.find('\0');
        if (nameEnd == std::string_view::npos) break;
        const size_t valueEnd = rest.find('\0', nameEnd + 1);
        if (valueEnd == std::string_view::npos) break;  // a pair needs both terminators
        const std::string_view name = rest.substr(0, nameEnd);
        const std::string_view text = rest.substr(nameEnd + 1, valueEnd - nameEnd - 1);
        rest.remove_prefix(valueEnd + 1);

        int64_t value = 0;
        if (NameIs(name, kOptionBlockSize) && !haveBlockSize) {
            if (!ParseDecimal(text, &value) || value < kMinBlockSize) continue;
            haveBlockSize = true;
            options->blockSize = static_cast<int>(value < kMaxBlockSize ? value : kMaxBlockSize);
            writer.Add(name, options->blockSize);
        } else if (NameIs(name, kOptionTransferSize) && !haveTransferSize) {
            // In a read request the client sends 0 (some send any text); the answer is the size.
            // An empty file's size is left out: curl rejects an OACK with tsize 0 and aborts.
            haveTransferSize = true;
            if (fileSize > 0) writer.Add(name, fileSize);
        } else if (NameIs(name, kOptionTimeout) && !haveTimeout) {
            if (!ParseDecimal(text, &value) || value < kMinTimeoutSeconds ||
                value > kMaxTimeoutSeconds)
                continue;
            haveTimeout = true;
            options->retransmitIntervalMs = static_cast<int>(value) * 1000;
            writer.Add(name, value);
        } else if (NameIs(name, kOptionWindowSize) && !haveWindowSize) {
            if (!ParseDecimal(text, &value) || value < kMinWindowSize) continue;
            haveWindowSize = true;
            options->windowSize = static_cast<int>(std::min<int64_t>(value, kMaxWindowSize));
            writer.Add(name, options->windowSize);
        }
    }
    if (writer.Empty() || writer.Length() == 0) {
        *options = SessionOptions{};
        return 0;
    }
    return writer.Length();
}

}  // namespace tftp
