#include "upgrade/dhcp/AddressText.h"

#include <QStringList>

namespace {

// atoi's reading of a piece (optional blanks and sign, then digits), reduced to 8 bits.
uint8_t LowByteOfLeadingNumber(QStringView piece) {
    qsizetype i = 0;
    while (i < piece.size() && (piece[i] == u' ' || (piece[i] >= u'\t' && piece[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == u'-' || piece[i] == u'+')) negative = piece[i++] == u'-';
    uint32_t value = 0;  // only the low 8 bits survive, so wrapping is harmless
    for (; i < piece.size() && piece[i] >= u'0' && piece[i] <= u'9'; ++i)
        value = value * 10 + static_cast<uint32_t>(piece[i].unicode() - u'0');
    if (negative) value = 0u - value;
    return static_cast<uint8_t>(value & 0xFF);
}

int HexDigitValue(QChar c) {
    const char16_t u = c.toUpper().unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

}  // namespace

uint32_t ParseDottedQuad(const QString& text) {
    // The first three dots separate shifted pieces; whatever follows the third is the last
    // piece (read up to its own next dot, if any).
    uint32_t result = 0;
    int shift = 24;
    QStringView rest(text);
    while (shift > 0) {
        const qsizetype dot = rest.indexOf(u'.');
        if (dot < 0) break;
        result += static_cast<uint32_t>(LowByteOfLeadingNumber(rest.left(dot))) << shift;
        rest = rest.mid(dot + 1);
        shift -= 8;
    }
    return result + LowByteOfLeadingNumber(rest);
}

uint8_t HexPairToByte(const QString& pair) {
    if (pair.isEmpty()) return 0;
    const int high = std::max(HexDigitValue(pair[0]), 0);
    if (pair.size() == 1) return static_cast<uint8_t>(high);
    const int low = std::max(HexDigitValue(pair[1]), 0);
    return static_cast<uint8_t>(16 * high + low);
}

QString FormatDottedQuad(uint32_t v) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(v >> 24)
        .arg((v >> 16) & 0xFF)
        .arg((v >> 8) & 0xFF)
        .arg(v & 0xFF);
}

QString FormatMac(const MacAddress& mac) {
    return QString::asprintf("%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", mac[0], mac[1], mac[2], mac[3],
                             mac[4], mac[5]);
}

std::optional<MacAddress> ParseLeaseMac(const QString& text) {
    if (text.size() != 17) return std::nullopt;
    MacAddress mac{};
    for (int i = 0; i < 6; ++i) {
        const int at = 3 * i;
        if (HexDigitValue(text[at]) < 0 || HexDigitValue(text[at + 1]) < 0) return std::nullopt;
        if (i < 5 && text[at + 2] != u'-' && text[at + 2] != u':') return std::nullopt;
        mac[i] = HexPairToByte(text.mid(at, 2));
    }
    return mac;
}
