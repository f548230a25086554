#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "discovery/ModulePacket.h"

namespace discovery {

// The fixed store of one search's replies: RING_SLOTS slots of SLOT_SIZE bytes, each with the
// byte count of the datagram it holds (-1: nothing). The socket receives each datagram
// straight into WriteSlot() and then calls Commit(); the window reads the slots below
// WriteIndex(), which never change again during the search.
class ReplyRing {
public:
    enum class Outcome { Stored, Duplicate, NotAModulePacket, ReceiveFailed, RingFull };

    ReplyRing() { Reset(); }

    // Empties every slot: lengths -1, every byte EMPTY_FILL, write index 0.
    void Reset();

    // Where the next datagram is to be received, or null once every slot holds a reply.
    uint8_t* WriteSlot();

    // Files the datagram just received into WriteSlot(); `received` is its byte count, or -1
    // when the receive failed. Only a datagram that begins with the signature and whose MAC
    // address (bytes 26-31) no stored slot holds takes the slot; any other leaves the slot
    // empty again (filled with EMPTY_FILL) for the next datagram.
    Outcome Commit(int received);

    int WriteIndex() const { return m_writeIndex; }
    bool Full() const { return m_writeIndex >= RING_SLOTS; }
    const uint8_t* Slot(int index) const { return m_slots[static_cast<std::size_t>(index)].data(); }
    int Length(int index) const { return m_lengths[static_cast<std::size_t>(index)]; }

private:
    using SlotBytes = std::array<uint8_t, SLOT_SIZE>;
    bool HasSignature(const SlotBytes& slot, int length) const;
    bool MacSeenBelow(int index) const;

    std::array<int32_t, RING_SLOTS> m_lengths;
    int32_t m_writeIndex = 0;
    std::array<SlotBytes, RING_SLOTS> m_slots;
};

}  // namespace discovery
