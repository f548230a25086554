/*
 * Builds request packets for the DHCP tests. MakeRequest lays out the op, htype, hlen, xid, chaddr
 * and cookie, then an option list closed by 255. The With helpers add a server identifier or
 * requested address before that end option, or fill ciaddr. Ip and U32At turn dotted text and
 * packet bytes into comparable numbers.
 */
#include "tests/dhcp/DhcpTestPackets.h"

namespace dhcptest {

QByteArray MakeRequest(const platform::MacAddress& mac, std::optional<uint8_t> messageType, int length,
                       uint32_t xid) {
    QByteArray p(length, '\0');
    p[0] = 1;  // op: request
    p[1] = 1;  // htype: Ethernet
    p[2] = 6;  // hlen
    // Stores xid most significant byte first at offsets 4 to 7; for example, 0x111 becomes 00 00
    // 01 11.
    for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<char>(xid >> (24 - 8 * i));
    for (int i = 0; i < 6; ++i) p[28 + i] = static_cast<char>(mac[i]);
    const char cookie[4] = {99, static_cast<char>(130), 83, 99};
    for (int i = 0; i < 4; ++i) p[236 + i] = cookie[i];
    int at = 240;
    if (messageType) {
        // Type option 53 of length 1, then a parameter list (55) of four codes; nine bytes, so the
        // end option lands at 249.
        const char options[] = {53, 1, static_cast<char>(*messageType), 55, 4, 1, 3, 6, 51};
        for (char c : options) p[at++] = c;
    }
    p[at] = static_cast<char>(255);
    return p;
}

namespace {

QByteArray WithAddressOption(QByteArray request, char code, uint32_t address, int length) {
    // The end option is searched from 240 on; a packet without one is returned unchanged.
    const qsizetype end = request.indexOf(static_cast<char>(255), 240);
    if (end < 0) return request;
    QByteArray option;
    option.append(code).append(static_cast<char>(length));
    for (int i = 0; i < length; ++i)
        option.append(static_cast<char>(address >> (24 - 8 * (i % 4))));
    request.insert(end, option);
    // Trims the grown packet back to its old size, but never cuts the end option. A 300-byte
    // discover with end at 249 grows by 6 to 306, then returns to 300 with end at 255.
    request.truncate(std::max<qsizetype>(request.size() - option.size(), end + option.size() + 1));
    return request;
}

}  // namespace

QByteArray WithServerId(QByteArray request, uint32_t server, int length) {
    return WithAddressOption(std::move(request), 54, server, length);
}

QByteArray WithRequestedAddress(QByteArray request, uint32_t address, int length) {
    return WithAddressOption(std::move(request), 50, address, length);
}

QByteArray WithClientAddress(QByteArray request, uint32_t address) {
    // ciaddr sits at offsets 12 to 15, most significant byte first.
    for (int i = 0; i < 4; ++i) request[12 + i] = static_cast<char>(address >> (24 - 8 * i));
    return request;
}

platform::MacAddress Mac(uint8_t last) { return {0x02, 0x00, 0x5E, 0x10, 0x20, last}; }

uint32_t Ip(const char* dotted) { return platform::ParseDottedQuad(QString::fromLatin1(dotted)); }

uint32_t U32At(const QByteArray& bytes, int offset) {
    uint32_t v = 0;
    // Shifts in four bytes, most significant first.
    for (int i = 0; i < 4; ++i) v = v << 8 | At(bytes, offset + i);
    return v;
}

}  // namespace dhcptest
