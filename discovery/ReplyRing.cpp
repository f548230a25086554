#include "discovery/ReplyRing.h"

#include <algorithm>

namespace discovery {

void ReplyRing::Reset() {
    m_writeIndex = 0;
    m_lengths.fill(-1);
    for (SlotBytes& slot : m_slots) slot.fill(EMPTY_FILL);
}

uint8_t* ReplyRing::WriteSlot() {
    return Full() ? nullptr : m_slots[static_cast<size_t>(m_writeIndex)].data();
}

bool ReplyRing::HasSignature(const SlotBytes& slot, int length) const {
    return length >= static_cast<int>(kSignature.size()) &&
           std::equal(kSignature.begin(), kSignature.end(), slot.begin());
}

bool ReplyRing::MacSeenBelow(int index) const {
    const auto mac = m_slots[static_cast<size_t>(index)].begin() + offset::kMac;
    for (int i = 0; i < index; ++i) {
        const auto other = m_slots[static_cast<size_t>(i)].begin() + offset::kMac;
        if (std::equal(mac, mac + kMacLength, other)) return true;
    }
    return false;
}

ReplyRing::Outcome ReplyRing::Commit(int received) {
    if (Full()) return Outcome::RingFull;
    SlotBytes& slot = m_slots[static_cast<size_t>(m_writeIndex)];
    m_lengths[static_cast<size_t>(m_writeIndex)] = received < 0 ? -1 : received;
    // A short datagram reads EMPTY_FILL past its end, so whatever a failed or refused
    // datagram left in the slot is wiped before the next one lands there.
    if (received < 0) {
        slot.fill(EMPTY_FILL);
        return Outcome::ReceiveFailed;
    }
    std::fill(slot.begin() + std::min(received, SLOT_SIZE), slot.end(), EMPTY_FILL);
    if (!HasSignature(slot, received)) {
        slot.fill(EMPTY_FILL);
        m_lengths[static_cast<size_t>(m_writeIndex)] = -1;
        return Outcome::NotAModulePacket;
    }
    if (MacSeenBelow(m_writeIndex)) {
        // The slot's length keeps the received count; its bytes no longer hold a reply.
        slot.fill(EMPTY_FILL);
        return Outcome::Duplicate;
    }
    ++m_writeIndex;
    return Outcome::Stored;
}

}  // namespace discovery
