/*
 * Converts between IPv4 and MAC addresses and their text forms, with strict and lenient parsers
 * side by side. ParseIPv4 and ParseMac reject malformed text. ParseDottedQuad,
 * ParseAddressFieldText, HexPairToByte and ParseMacText never fail; they turn bad pieces into zero
 * or truncated values. FormatIPv4 and FormatMac write dotted-quad and dash-separated uppercase
 * text.
 */
#include "platform/NetAddress.h"

#include <QStringList>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>

namespace platform {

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
    // Negation followed by the final mask wraps in two's complement: "-1" gives 255, "300" gives
    // 44 and " 12abc" gives 12.
    if (negative) value = 0u - value;
    return static_cast<uint8_t>(value & 0xFF);
}

int HexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    return -1;
}

}  // namespace

bool ParseIPv4(const QString& text, uint32_t* hostOrder) {
    in_addr a{};
    const QByteArray bytes = text.trimmed().toLatin1();
    // inet_pton takes only the plain dotted form, so surrounding blanks are trimmed first.
    if (bytes.isEmpty() || inet_pton(AF_INET, bytes.constData(), &a) != 1) return false;
    *hostOrder = ntohl(a.s_addr);
    return true;
}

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

uint32_t ParseAddressFieldText(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t part = i < parts.size() ? std::min(parts[i].toUInt(), 255u) : 0;
        value = (value << 8) | part;
    }
    return value;
}

QString FormatIPv4(uint32_t v) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(v >> 24)
        .arg((v >> 16) & 0xFF)
        .arg((v >> 8) & 0xFF)
        .arg(v & 0xFF);
}

uint8_t HexPairToByte(const QString& pair) {
    if (pair.isEmpty()) return 0;
    const int high = std::max(HexDigitValue(pair[0]), 0);
    // A single character is its own value, so "A" gives 10, not 0xA0; a non-hex digit counts as 0.
    if (pair.size() == 1) return static_cast<uint8_t>(high);
    const int low = std::max(HexDigitValue(pair[1]), 0);
    return static_cast<uint8_t>(16 * high + low);
}

QString FormatMac(const MacAddress& mac) {
    return QString::asprintf("%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", mac[0], mac[1], mac[2], mac[3],
                             mac[4], mac[5]);
}

std::optional<MacAddress> ParseMac(const QString& text) {
    if (text.size() != 17) return std::nullopt;
    const QChar separator = text[2];
    // The separator is taken from the third character and every other separator must match it, so
    // text that mixes "-" and ":" is rejected.
    if (separator != u'-' && separator != u':') return std::nullopt;
    MacAddress mac{};
    for (int i = 0; i < 6; ++i) {
        const int at = 3 * i;
        if (HexDigitValue(text[at]) < 0 || HexDigitValue(text[at + 1]) < 0) return std::nullopt;
        if (i < 5 && text[at + 2] != separator) return std::nullopt;
        mac[static_cast<size_t>(i)] = HexPairToByte(text.mid(at, 2));
    }
    return mac;
}

MacAddress ParseMacText(const QString& text) {
    QString digits = text;
    // Only '-' is removed; any other character ends the pair it falls in, and pairs past the end
    // of short text stay 0.
    digits.remove(QLatin1Char('-'));
    MacAddress mac{};
    for (int piece = 0; piece < 6; ++piece) {
        int value = 0;
        for (int i = piece * 2; i < piece * 2 + 2 && i < digits.size(); ++i) {
            const int digit = HexDigitValue(digits[i]);
            if (digit < 0) break;
            value = value * 16 + digit;
        }
        mac[static_cast<size_t>(piece)] = static_cast<uint8_t>(value);
    }
    return mac;
}

}  // namespace platform
