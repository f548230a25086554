#pragma once

#include <QString>
#include <cstdint>
#include <functional>

// Asks the network whether an address is already taken before the server hands it out. A
// question is answered later, from the event loop, never while Ask runs; several may be open
// at once. An address that cannot be tested counts as free.
class AddressProbe {
public:
    // inUse: something answered on the address (host order). why: when the address could not
    // be tested at all, the reason; else empty.
    using Answer = std::function<void(uint32_t address, bool inUse, const QString& why)>;

    virtual ~AddressProbe() = default;
    virtual void Ask(uint32_t address) = 0;
    // Forgets every open question; none of them is answered.
    virtual void CancelAll() = 0;
    // Why no address can be tested at all, or "".
    virtual QString Unavailable() const { return {}; }

    void SetAnswer(Answer answer) { m_answer = std::move(answer); }

protected:
    void Answered(uint32_t address, bool inUse, const QString& why = {}) {
        if (m_answer) m_answer(address, inUse, why);
    }

private:
    Answer m_answer;
};
