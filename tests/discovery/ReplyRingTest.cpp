/*
 * Tests for ReplyRing, the fixed set of RING_SLOTS receive slots that discovery replies land in.
 * The Receive helper acts as the socket does: it copies a datagram into WriteSlot() and then calls
 * Commit() with the datagram's length. Each test then checks the returned Outcome, along with
 * WriteIndex, Length and the bytes in each Slot. The tests expect Commit to keep only packets that
 * carry the signature and to drop a repeat of a MAC it already holds. After anything it does not
 * keep, the write slot must be back to EMPTY_FILL, and once every slot is used WriteSlot must
 * return no slot.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "discovery/ReplyRing.h"

using namespace discovery;

namespace {

// Builds a zeroed datagram of the given length, with the signature at the start, the type at
// offset::kType and a six-byte MAC whose last byte is macLast. Each field is written only when the
// length reaches it, so Reply(1, 5) holds just five signature bytes.
std::vector<uint8_t> Reply(uint8_t macLast, int length = 80, uint8_t type = SEARCH_REPLY) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length), 0);
    const char* signature = "DEDIZURI";
    std::memcpy(bytes.data(), signature, std::min(length, 8));
    if (length > offset::kType) bytes[offset::kType] = type;
    if (length >= offset::kMac + kMacLength) {
        const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x00, 0x00, macLast};
        std::memcpy(bytes.data() + offset::kMac, mac, 6);
    }
    return bytes;
}

// What the socket does: receive into the write slot, then commit.
ReplyRing::Outcome Receive(ReplyRing& ring, const std::vector<uint8_t>& datagram) {
    // WriteSlot gives nullptr once the ring is full. Commit is still called in that case, so the
    // caller sees the RingFull outcome instead of a silently skipped datagram.
    uint8_t* slot = ring.WriteSlot();
    if (!slot) return ring.Commit(static_cast<int>(datagram.size()));
    // An empty vector's data() may be null, and memcpy needs valid pointers even for zero bytes.
    // The copy is cut at SLOT_SIZE, while Commit is still told the full size.
    if (!datagram.empty())
        std::memcpy(slot, datagram.data(), std::min<size_t>(datagram.size(), SLOT_SIZE));
    return ring.Commit(static_cast<int>(datagram.size()));
}

// Tests use this to prove that a slot was wiped back to EMPTY_FILL over the given number of bytes.
bool AllFill(const uint8_t* from, int count) {
    for (int i = 0; i < count; ++i)
        if (from[i] != EMPTY_FILL) return false;
    return true;
}

}  // namespace

TEST(ReplyRing, ResetEmptiesEverySlot) {
    ReplyRing ring;
    Receive(ring, Reply(1));
    ring.Reset();
    EXPECT_EQ(ring.WriteIndex(), 0);
    for (int i : {0, 1, 255}) {
        EXPECT_EQ(ring.Length(i), -1);
        EXPECT_TRUE(AllFill(ring.Slot(i), SLOT_SIZE));
    }
}

// The outer loop sends modules 1 to 3 three times, which makes nine replies from three MACs. Only
// the first reply of each MAC is stored, so the write index stops at 3.
TEST(ReplyRing, EachModuleTakesOneSlotAlthoughItAnswersThreeTimes) {
    ReplyRing ring;
    for (int request = 0; request < 3; ++request)
        for (uint8_t module = 1; module <= 3; ++module) Receive(ring, Reply(module));
    EXPECT_EQ(ring.WriteIndex(), 3);
    // The duplicate left in the write slot is wiped but keeps its received length.
    EXPECT_EQ(ring.Length(3), 80);
    EXPECT_TRUE(AllFill(ring.Slot(3), SLOT_SIZE));
}

TEST(ReplyRing, OnlyTheMacDecidesADuplicate) {
    ReplyRing ring;
    auto first = Reply(7);
    auto changed = Reply(7);
    // The flags byte is the only difference between the two replies, so a match on the MAC alone
    // must mark the second one as a duplicate.
    changed[offset::kFlags] = 0xC0;  // another module on the same MAC, or the same one changed
    EXPECT_EQ(Receive(ring, first), ReplyRing::Outcome::Stored);
    EXPECT_EQ(Receive(ring, changed), ReplyRing::Outcome::Duplicate);
    // Slot 0 still holds the first reply's flags, which are 0. This shows a duplicate never
    // replaces the stored copy.
    EXPECT_EQ(ring.Slot(0)[offset::kFlags], 0);
}

TEST(ReplyRing, DatagramsWithoutTheSignatureTakeNoSlot) {
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
    };
    std::vector<uint8_t> wrongSignature = Reply(1);
    wrongSignature[0] = 'X';
    const std::vector<Case> cases = {
        {"wrong signature", wrongSignature},
        {"shorter than the signature", Reply(1, 5)},
        {"empty datagram", {}},
    };
    // Each case runs on a fresh ring. The ring must reject the datagram, leave the write index and
    // slot 0 untouched, and still store a proper reply into that same slot afterwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplyRing ring;
        EXPECT_EQ(Receive(ring, c.datagram), ReplyRing::Outcome::NotAModulePacket);
        EXPECT_EQ(ring.WriteIndex(), 0);
        EXPECT_EQ(ring.Length(0), -1);
        EXPECT_TRUE(AllFill(ring.Slot(0), SLOT_SIZE));
        EXPECT_EQ(Receive(ring, Reply(1)), ReplyRing::Outcome::Stored);
    }
}

TEST(ReplyRing, FailedReceiveLeavesTheSlotCleanForTheNext) {
    ReplyRing ring;
    // An oversize datagram fills the slot before the receive reports it as a failure.
    std::memset(ring.WriteSlot(), 0x55, SLOT_SIZE);
    EXPECT_EQ(ring.Commit(-1), ReplyRing::Outcome::ReceiveFailed);
    EXPECT_EQ(ring.Length(0), -1);
    EXPECT_EQ(ring.WriteIndex(), 0);
    const auto shortReply = Reply(9, 40);
    EXPECT_EQ(Receive(ring, shortReply), ReplyRing::Outcome::Stored);
    // If Commit(-1) had not refilled the slot, the 0x55 bytes would still show past the 40-byte
    // reply.
    EXPECT_TRUE(AllFill(ring.Slot(0) + 40, SLOT_SIZE - 40));
}

TEST(ReplyRing, ExactlyFullSlotIsStoredWhole) {
    ReplyRing ring;
    auto big = Reply(1, SLOT_SIZE);
    big[SLOT_SIZE - 1] = 0x42;
    EXPECT_EQ(Receive(ring, big), ReplyRing::Outcome::Stored);
    EXPECT_EQ(ring.Length(0), SLOT_SIZE);
    EXPECT_EQ(ring.Slot(0)[SLOT_SIZE - 1], 0x42);
}

TEST(ReplyRing, ShortReplyReadsFillPastItsEnd) {
    ReplyRing ring;
    Receive(ring, Reply(1, 33));
    EXPECT_EQ(ring.Slot(0)[offset::kConnectionState], EMPTY_FILL);
    EXPECT_EQ(ring.Slot(0)[offset::kClientPort], EMPTY_FILL);
}

TEST(ReplyRing, KeepsTheFirst256ModulesAndDropsTheRest) {
    ReplyRing ring;
    for (int module = 0; module < RING_SLOTS + 10; ++module) {
        auto reply = Reply(static_cast<uint8_t>(module));
        // The high byte of the module number goes into the fifth MAC byte, which keeps modules 256
        // to 265 distinct from 0 to 9. For example, module 256 carries bytes 1,0 where module 0
        // carries 0,0. Those late replies must therefore fail as RingFull, not as Duplicate.
        reply[offset::kMac + 4] = static_cast<uint8_t>(module >> 8);
        const auto outcome = Receive(ring, reply);
        EXPECT_EQ(outcome,
                  module < RING_SLOTS ? ReplyRing::Outcome::Stored : ReplyRing::Outcome::RingFull);
    }
    EXPECT_TRUE(ring.Full());
    EXPECT_EQ(ring.WriteSlot(), nullptr);
    EXPECT_EQ(ring.Slot(0)[offset::kMac + 5], 0);  // the first module was never overwritten
}
