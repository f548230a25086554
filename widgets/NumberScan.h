#pragma once

#include <QString>
#include <cstdint>

// Conversions that follow the C library's wide-character rules exactly, independent of the
// process locale: the decimal point is always ".".

struct HexScan {
    uint32_t value = 0;
    qsizetype consumed = 0;  // characters read; 0 when the text holds no number
};

// wcstoul(text, &end, 16) with a 32-bit unsigned long: leading blanks, a sign and a "0x"
// prefix are accepted; a value beyond 0xFFFFFFFF becomes 0xFFFFFFFF; a minus sign negates
// modulo 2^32.
HexScan ScanHex32(const QString& text);

struct DoubleScan {
    double value = 0;
    qsizetype consumed = 0;
};

// wcstod(text, &end): leading blanks, a sign, decimal digits with "." and an exponent,
// hexadecimal "0x" forms with a "p" exponent, "inf", "infinity" and "nan[(chars)]".
DoubleScan ScanDouble(const QString& text);
