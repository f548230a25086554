// Datagrams arriving on the discovery port during a search, through the reply ring and into
// the texts of table rows. Input: records of u16 length (big-endian) and the datagram's bytes;
// a length above the slot size is a receive error (the socket reports an oversize datagram
// as one), 0xFFFF carries no bytes.
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <array>
#include <cstring>
#include <vector>

#include "discovery/DiscoveryReply.h"
#include "discovery/ModulePacket.h"
#include "discovery/ReplyRing.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace discovery;

namespace {

struct Expected {
    std::vector<uint8_t> bytes;
};

// The MAC a datagram has in the slot: bytes past its end read EMPTY_FILL.
std::array<uint8_t, kMacLength> MacOf(const uint8_t* bytes, size_t length) {
    std::array<uint8_t, kMacLength> mac;
    for (size_t i = 0; i < mac.size(); ++i) {
        const size_t at = size_t(offset::kMac) + i;
        mac[i] = at < length ? bytes[at] : EMPTY_FILL;
    }
    return mac;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ReplyRing* ring = new ReplyRing;  // 512 KB: made once, reset per input as a search does
    ring->Reset();
    fuzz::InputReader in(data, size);

    std::vector<Expected> expected;
    std::vector<std::array<uint8_t, kMacLength>> macs;
    while (!in.AtEnd()) {
        const uint16_t length = in.U16();
        size_t taken = 0;
        const uint8_t* bytes =
            length == 0xFFFF ? data : in.Take(std::min<size_t>(length, SLOT_SIZE), &taken);
        const int received = length > SLOT_SIZE ? -1 : int(taken);

        uint8_t* slot = ring->WriteSlot();
        if (!slot) {
            FUZZ_CHECK(ring->Commit(received) == ReplyRing::Outcome::RingFull);
            continue;
        }
        if (received > 0) std::memcpy(slot, bytes, size_t(received));
        const ReplyRing::Outcome outcome = ring->Commit(received);

        const bool signature = received >= int(kSignature.size()) &&
                               std::memcmp(bytes, kSignature.data(), kSignature.size()) == 0;
        const auto mac = MacOf(bytes, size_t(std::max(received, 0)));
        const bool duplicate = std::find(macs.begin(), macs.end(), mac) != macs.end();
        const bool stored = signature && !duplicate;
        FUZZ_CHECK((outcome == ReplyRing::Outcome::Stored) == stored);
        if (stored) {
            macs.push_back(mac);
            expected.push_back({std::vector<uint8_t>(bytes, bytes + received)});
        }
    }

    // Every module that answered is there once, byte for byte, and decodes into a sane row.
    FUZZ_CHECK(ring->WriteIndex() == int(expected.size()));
    static const QRegularExpression macText("^[0-9A-F]{2}(-[0-9A-F]{2}){5}$");
    static const QRegularExpression ipText(R"(^\d{1,3}(\.\d{1,3}){3}$)");
    QSet<QString> macTexts;
    int sequence = 0;
    for (int i = 0; i < ring->WriteIndex(); ++i) {
        const uint8_t* slot = ring->Slot(i);
        const std::vector<uint8_t>& bytes = expected[size_t(i)].bytes;
        FUZZ_CHECK(ring->Length(i) == int(bytes.size()));
        FUZZ_CHECK(std::memcmp(slot, bytes.data(), bytes.size()) == 0);
        for (size_t j = bytes.size(); j < size_t(SLOT_SIZE); ++j) FUZZ_CHECK(slot[j] == EMPTY_FILL);

        if (!IsSearchReply(slot, ring->Length(i))) continue;
        const DeviceRowTexts row = DecodeSearchReply(slot, ++sequence);
        FUZZ_CHECK(row.number == QString::number(sequence));
        FUZZ_CHECK(!row.name.isEmpty() && row.name.size() <= kNameLength + 5);
        FUZZ_CHECK(macText.match(row.mac).hasMatch() && !macTexts.contains(row.mac));
        macTexts.insert(row.mac);
        FUZZ_CHECK(ipText.match(row.ip).hasMatch());
        FUZZ_CHECK(row.portValue >= 0 && row.portValue <= 0xFFFF &&
                   row.port == QString::number(row.portValue));
        FUZZ_CHECK(row.status == "Idle" || row.status == "Connected" || row.status == "Unknown");
        FUZZ_CHECK(row.mode == "Client" || row.mode == "Server");
        FUZZ_CHECK(row.dhcp == "Enable" || row.dhcp == "Disable");
        for (int c = kColumnNumber; c < kDeviceColumnCount; ++c) (void)row.Column(DeviceColumn(c));
    }
    return 0;
}
