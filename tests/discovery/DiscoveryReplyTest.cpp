/*
 * Tests the decoding of a module's search reply as it sits in a ring slot: DecodeSearchReply turns
 * the bytes into row texts and IsSearchReply decides whether a slot holds a reply. Slot builds a
 * full 70-byte reply padded with EMPTY_FILL, and Set and Cut change single bytes or shorten it
 * before decoding. The last test checks how ChooseUpgradeTarget picks from checked rows.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "discovery/DiscoveryReply.h"
#include "discovery/ModulePacket.h"
#include "discovery/UpgradeTarget.h"

using namespace discovery;

namespace {

// A slot as the ring holds it: the datagram's bytes, then EMPTY_FILL to the end.
struct Slot {
    // From the bytes shown: the name starts at 10, the MAC at 26, the flags at 32, the address at
    // 34, the server port at 42, the client port at 52 and the status at 69.
    std::array<uint8_t, SLOT_SIZE> bytes;
    Slot() {
        bytes.fill(EMPTY_FILL);
        // A full reply: server mode, no DHCP, 192.168.1.20, server port 4001, client port 5001.
        const uint8_t reply[70] = {
            'D',  'E',  'D',  'I',  'Z',  'U',  'R', 'I', 0x01, 0x00,  // header, type 1
            'G',  'a',  't',  'e',  '-',  '7',  0,   0,   0,    0,    0, 0, 0, 0, 0, 0,  // name
            0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFE,                                          // MAC
            0x00, 0x00,                                  // flags, unused
            192,  168,  1,    20,                        // address
            0,    0,    0,    0,                         // unused
            0x0F, 0xA1,                                  // server port 4001
            0,    0,    0,    0,    0,    0,    0,   0,  // unused
            0x13, 0x89,                                  // client port 5001
            0,    0,    0,    0,    0,    0,    0,   0,   0,    0,    0, 0, 0, 0, 0,  // unused
            0x00,                                                                     // idle
        };
        std::memcpy(bytes.data(), reply, sizeof reply);
    }
    // Refills everything from `length` on, as the ring does for a datagram that ends there.
    Slot& Cut(int length) {
        std::fill(bytes.begin() + length, bytes.end(), EMPTY_FILL);
        return *this;
    }
    Slot& Set(int at, uint8_t value) {
        bytes[static_cast<size_t>(at)] = value;
        return *this;
    }
    // `sequence` is the row number the decoder is given. It appears as the number column and in
    // the fallback name.
    DeviceRowTexts Decode(int sequence = 1) const {
        return DecodeSearchReply(bytes.data(), sequence);
    }
};

}  // namespace

TEST(DiscoveryReply, FullReplyFillsEveryColumn) {
    const DeviceRowTexts row = Slot().Decode(4);
    EXPECT_EQ(row.number, "4");
    EXPECT_EQ(row.name, "Gate-7");
    EXPECT_EQ(row.mac, "00-1A-2B-3C-4D-FE");
    EXPECT_EQ(row.dhcp, "Disable");
    EXPECT_EQ(row.ip, "192.168.1.20");
    EXPECT_EQ(row.port, "4001");
    EXPECT_EQ(row.mode, "Server");
    EXPECT_EQ(row.status, "Idle");
}

// 0xC0 selects client mode with DHCP enabled, and client mode shows the client port, 0x13 0x89 =
// 5001.
TEST(DiscoveryReply, FlagsChooseModeDhcpAndPort) {
    const DeviceRowTexts client = Slot().Set(offset::kFlags, 0xC0).Decode();
    EXPECT_EQ(client.mode, "Client");
    EXPECT_EQ(client.dhcp, "Enable");
    EXPECT_EQ(client.port, "5001");
    // With the top two bits clear, 0x3F still means server mode with DHCP disabled.
    const DeviceRowTexts lowBitsIgnored = Slot().Set(offset::kFlags, 0x3F).Decode();
    EXPECT_EQ(lowBitsIgnored.mode, "Server");
    EXPECT_EQ(lowBitsIgnored.dhcp, "Disable");
}

TEST(DiscoveryReply, StatusByte) {
    const std::pair<uint8_t, const char*> cases[] = {
        {0, "Idle"}, {1, "Connected"}, {2, "Unknown"}, {0xCC, "Unknown"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(Slot().Set(offset::kConnectionState, value).Decode().status, text) << int(value);
}

TEST(DiscoveryReply, ShortRepliesShowTheirFillBytes) {
    // Shorter than 54 bytes in client mode: the client port reads 0xCCCC.
    const DeviceRowTexts shortClient = Slot().Set(offset::kFlags, 0x80).Cut(50).Decode();
    // Cutting at 50 fills bytes 52–53 with 0xCC, so the port reads 0xCCCC = 52428. The status byte
    // at 69 also becomes 0xCC, which reads as Unknown.
    EXPECT_EQ(shortClient.port, "52428");
    EXPECT_EQ(shortClient.status, "Unknown");
    // Shorter than 33 bytes: the flags byte reads 0xCC, so Client and Enable.
    const DeviceRowTexts noFlags = Slot().Cut(32).Decode();
    // Cut(32) clears from the flags byte on, so the address reads 204.204.204.204. The MAC at
    // 26–31 survives.
    EXPECT_EQ(noFlags.mode, "Client");
    EXPECT_EQ(noFlags.dhcp, "Enable");
    EXPECT_EQ(noFlags.ip, "204.204.204.204");
    EXPECT_EQ(noFlags.mac, "00-1A-2B-3C-4D-FE");
}

// A name whose first byte is 0, or one made only of fill bytes, decodes as "VEV" followed by the
// sequence number.
TEST(DiscoveryReply, NamelessModulesAreVevAndTheirNumber) {
    Slot empty;
    empty.Set(offset::kName, 0);
    EXPECT_EQ(empty.Decode(3).name, "VEV3");
    Slot allFill;
    std::fill_n(allFill.bytes.begin() + offset::kName, kNameLength, EMPTY_FILL);
    EXPECT_EQ(allFill.Decode(12).name, "VEV12");
}

TEST(DiscoveryReply, NameBytesWidenOneByOne) {
    Slot full;  // 16 bytes and no terminator: the name ends at the MAC
    const char sixteen[] = "ABCDEFGHIJKLMNOP";
    std::memcpy(full.bytes.data() + offset::kName, sixteen, 16);
    EXPECT_EQ(full.Decode().name, "ABCDEFGHIJKLMNOP");
    // 0xE9 becomes é, and the 0xCC between it and 'l' is dropped, so "Kél" results.
    Slot high;  // bytes above 0x7F are Latin-1 characters; 0xCC bytes are left out
    const uint8_t bytes[] = {'K', 0xE9, 0xCC, 'l', 0};
    std::memcpy(high.bytes.data() + offset::kName, bytes, sizeof bytes);
    EXPECT_EQ(high.Decode().name, QString::fromUtf8("K\u00e9l"));
}

// Only the low four bits of the type byte are compared with 1, so 0xF1 passes, while a slot of
// pure fill has 0xCC & 0x0F = 12 and fails. A negative length is refused even with a valid type.
TEST(DiscoveryReply, OnlyStoredType1SlotsAreReplies) {
    Slot reply;
    EXPECT_TRUE(IsSearchReply(reply.bytes.data(), 70));
    EXPECT_TRUE(IsSearchReply(reply.Set(offset::kType, 0xF1).bytes.data(), 70));  // low bits only
    EXPECT_FALSE(IsSearchReply(reply.bytes.data(), -1));
    EXPECT_FALSE(IsSearchReply(Slot().Set(offset::kType, UPGRADE_COMMAND).bytes.data(), 70));
    EXPECT_FALSE(IsSearchReply(Slot().Cut(0).bytes.data(), 70));  // 0xCC & 0x0F is 12
}

TEST(UpgradeTarget, CheckedRowsChooseTheMode) {
    const DeviceRowState a{false, "A", "00-00-00-00-00-0A", "10.0.0.10"};
    const DeviceRowState b{false, "B", "00-00-00-00-00-0B", "10.0.0.11"};
    auto checked = [](DeviceRowState row) {
        row.checked = true;
        return row;
    };

    // With no rows the choice is still Open with noDevice set, and the host address is passed
    // through.
    const UpgradeChoice empty = ChooseUpgradeTarget({}, "10.0.0.1");
    EXPECT_EQ(empty.kind, UpgradeChoice::Kind::Open);
    EXPECT_TRUE(empty.target.noDevice);
    EXPECT_EQ(empty.target.hostAddress, "10.0.0.1");

    // Rows that exist but are unchecked also give noDevice. Two checked rows are reported instead
    // of opening.
    EXPECT_TRUE(ChooseUpgradeTarget({a, b}, "10.0.0.1").target.noDevice);
    EXPECT_EQ(ChooseUpgradeTarget({checked(a), checked(b)}, "10.0.0.1").kind,
              UpgradeChoice::Kind::MoreThanOneChecked);

    // With exactly one checked row, its name and IP are copied and its MAC text becomes six bytes.
    const UpgradeChoice device = ChooseUpgradeTarget({a, checked(b)}, "10.0.0.1");
    EXPECT_EQ(device.kind, UpgradeChoice::Kind::Open);
    EXPECT_FALSE(device.target.noDevice);
    EXPECT_EQ(device.target.deviceName, "B");
    EXPECT_EQ(device.target.deviceIp, "10.0.0.11");
    EXPECT_EQ(device.target.deviceMac, (std::array<uint8_t, 6>{0, 0, 0, 0, 0, 0x0B}));
    EXPECT_EQ(device.target.hostAddress, "10.0.0.1");
}
