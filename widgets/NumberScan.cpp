/*
 * Reimplements the C library's wide-string hex-to-unsigned and string-to-double scans over a
 * QString, independent of the locale. Each scan skips C blanks and reads a sign, then walks the
 * characters by hand to find where the number ends. ScanHex32 accumulates the value itself, while
 * ScanDouble copies the accepted characters into an ASCII string and lets std::from_chars convert
 * it. Both report how many characters they consumed, 0 when no number was found.
 */
#include "widgets/NumberScan.h"

#include <charconv>
#include <limits>
#include <string>

namespace {

bool IsCBlank(char16_t u) { return u == u' ' || (u >= u'\t' && u <= u'\r'); }
bool IsDigit(char16_t u) { return u >= u'0' && u <= u'9'; }
bool IsHexDigit(char16_t u) {
    return IsDigit(u) || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}
int HexDigitValue(char16_t u) {
    if (IsDigit(u)) return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    return u - u'A' + 10;
}
// Lowers ASCII letters only; every other character passes unchanged.
char16_t Lower(char16_t u) { return (u >= u'A' && u <= u'Z') ? static_cast<char16_t>(u + 32) : u; }

// A case-insensitive prefix test: `word` must be lower-case ASCII, and text that ends before the
// word does never matches.
bool MatchesWordAt(const QString& text, qsizetype pos, const char* word) {
    for (qsizetype i = 0; word[i]; ++i) {
        if (pos + i >= text.size() ||
            Lower(text[pos + i].unicode()) != static_cast<char16_t>(word[i])) {
            return false;
        }
    }
    return true;
}

// Index of the first character after "0x"/"0X" when a hexadecimal digit (or, for
// floating forms, a "." followed by one) comes after it; -1 otherwise.
qsizetype AfterHexPrefix(const QString& text, qsizetype pos, bool allowPoint) {
    // For "0x" or "0xg" no index is returned, so the caller reads the "0" alone as the number.
    // "0x.8" is accepted only when allowPoint is set.
    if (pos + 1 >= text.size() || text[pos] != u'0' || Lower(text[pos + 1].unicode()) != u'x') {
        return -1;
    }
    const qsizetype digits = pos + 2;
    if (digits < text.size() && IsHexDigit(text[digits].unicode())) return digits;
    if (allowPoint && digits + 1 < text.size() && text[digits] == u'.' &&
        IsHexDigit(text[digits + 1].unicode())) {
        return digits;
    }
    return -1;
}

// Takes the mantissa and exponent that ScanDouble collected, with no sign and no "0x" prefix,
// since chars_format::hex expects neither.
double ParseAscii(const std::string& digits, std::chars_format format) {
    double value = 0;
    const auto result =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, format);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow and underflow; strtod gives HUGE_VAL or 0.
        const bool tiny = digits.find_first_of("123456789abcdefABCDEF") == std::string::npos ||
                          digits.find("e-") != std::string::npos ||
                          digits.find("p-") != std::string::npos;
        // A mantissa with no non-zero digit, or a negative exponent, counts as underflow; any
        // other out-of-range text counts as overflow.
        return tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return value;
}

}  // namespace

HexScan ScanHex32(const QString& text) {
    qsizetype pos = 0;
    while (pos < text.size() && IsCBlank(text[pos].unicode())) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    // With no hex digit after "0x" the prefix is not skipped, so its "0" becomes the digit read.
    if (const qsizetype digits = AfterHexPrefix(text, pos, false); digits >= 0) pos = digits;
    if (pos >= text.size() || !IsHexDigit(text[pos].unicode())) return {};  // no conversion
    uint64_t value = 0;
    bool overflow = false;
    for (; pos < text.size() && IsHexDigit(text[pos].unicode()); ++pos) {
        value = value * 16 + HexDigitValue(text[pos].unicode());
        // The value is capped at each step, so the 64-bit accumulator cannot overflow however long
        // the digit run; "123456789" sets overflow.
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;
        }
    }
    uint32_t result = static_cast<uint32_t>(value);
    // Overflow wins over the sign: "-100000000" gives 0xFFFFFFFF. Without overflow the minus
    // wraps, so "-1" gives 0xFFFFFFFF and "-2" gives 0xFFFFFFFE.
    if (overflow) {
        result = 0xFFFFFFFFu;
    } else if (negative) {
        result = static_cast<uint32_t>(0u - result);
    }
    return {result, pos};
}

DoubleScan ScanDouble(const QString& text) {
    qsizetype pos = 0;
    while (pos < text.size() && IsCBlank(text[pos].unicode())) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    const double sign = negative ? -1.0 : 1.0;

    if (MatchesWordAt(text, pos, "inf")) {
        // "infinity" is tried before "inf", so "Infinity" consumes 8 characters and "infinite"
        // consumes 3.
        const qsizetype end = pos + (MatchesWordAt(text, pos, "infinity") ? 8 : 3);
        return {sign * std::numeric_limits<double>::infinity(), end};
    }
    if (MatchesWordAt(text, pos, "nan")) {
        qsizetype end = pos + 3;
        // The part in brackets counts only when it is closed: "nan(abc)" consumes 8 characters,
        // "nan(abc" only 3.
        if (end < text.size() && text[end] == u'(') {
            qsizetype close = end + 1;
            while (close < text.size() && (IsDigit(text[close].unicode()) || text[close] == u'_' ||
                                           (Lower(text[close].unicode()) >= u'a' &&
                                            Lower(text[close].unicode()) <= u'z'))) {
                ++close;
            }
            if (close < text.size() && text[close] == u')') end = close + 1;
        }
        // copysign keeps the minus of "-nan" on the NaN.
        return {std::copysign(std::numeric_limits<double>::quiet_NaN(), sign), end};
    }

    const qsizetype hexStart = AfterHexPrefix(text, pos, true);
    const bool hex = hexStart >= 0;
    if (hex) pos = hexStart;
    // Once the prefix is taken, the digits before and after the point are both read as hex.
    auto isMantissaDigit = [hex](char16_t u) { return hex ? IsHexDigit(u) : IsDigit(u); };

    std::string ascii;
    qsizetype end = pos;
    bool anyDigit = false;
    while (end < text.size() && isMantissaDigit(text[end].unicode())) {
        ascii += static_cast<char>(text[end].unicode());
        anyDigit = true;
        ++end;
    }
    if (end < text.size() && text[end] == u'.') {
        qsizetype after = end + 1;
        std::string fraction;
        while (after < text.size() && isMantissaDigit(text[after].unicode())) {
            fraction += static_cast<char>(text[after].unicode());
            ++after;
        }
        // A point joins the number only with a digit on at least one side: "5." keeps its point,
        // ".5" is accepted, and "." alone is no number.
        if (anyDigit || !fraction.empty()) {
            ascii += '.' + fraction;
            anyDigit = true;
            end = after;
        }
    }
    // An empty result means value 0 and consumed 0, so the blanks and sign read so far do not
    // count as consumed.
    if (!anyDigit) return {};
    // An exponent counts only when at least one digit follows its letter and optional sign.
    if (end < text.size() && Lower(text[end].unicode()) == (hex ? u'p' : u'e')) {
        qsizetype expPos = end + 1;
        std::string exponent(1, hex ? 'p' : 'e');
        if (expPos < text.size() && (text[expPos] == u'+' || text[expPos] == u'-')) {
            exponent += static_cast<char>(text[expPos].unicode());
            ++expPos;
        }
        // In "2e+x" the exponent is dropped and the count stops after the "2".
        if (expPos < text.size() && IsDigit(text[expPos].unicode())) {
            while (expPos < text.size() && IsDigit(text[expPos].unicode())) {
                exponent += static_cast<char>(text[expPos].unicode());
                ++expPos;
            }
            ascii += exponent;
            end = expPos;
        }
    }
    const double magnitude =
        ParseAscii(ascii, hex ? std::chars_format::hex : std::chars_format::general);
    // The sign is applied after conversion, so "-1e999" gives negative infinity and "-0" gives
    // negative zero.
    return {sign * magnitude, end};
}
