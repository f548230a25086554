/*
 * Orders two cell texts for sorting. Each typed reading (the whole text in base 16, then decimal
 * or percent, then date) is tried in turn and used only when both texts fit it. Otherwise the
 * texts compare in raw UTF-16 order.
 */
#include "widgets/TypedCompare.h"

#include <optional>

#include "widgets/AutomationDate.h"
#include "widgets/NumberScan.h"

namespace {

template <typename T>
int Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

std::optional<uint32_t> WholeHex(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    const HexScan scan = ScanHex32(text);
    if (scan.consumed != text.size()) return std::nullopt;
    return scan.value;
}

std::optional<double> DecimalOrPercent(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    const DoubleScan scan = ScanDouble(text);
    if (scan.consumed == 0) return std::nullopt;
    if (scan.consumed == text.size()) return scan.value;
    // Exactly one trailing "%" is allowed, so "50%" reads as 50 and "50%%" fails.
    if (scan.consumed == text.size() - 1 && text.back() == u'%') return scan.value;
    return std::nullopt;
}

}  // namespace

int CompareTypedTexts(const QString& a, const QString& b, const AutomationDateParser& dates) {
    // Hex comes first, so "10" and "9" compare as 16 against 9, giving +1.
    if (const auto hexA = WholeHex(a)) {
        if (const auto hexB = WholeHex(b)) return Sign(*hexA, *hexB);
    }
    if (const auto numberA = DecimalOrPercent(a)) {
        if (const auto numberB = DecimalOrPercent(b)) return Sign(*numberA, *numberB);
    }
    if (const auto dateA = dates.Parse(a)) {
        if (const auto dateB = dates.Parse(b)) {
            return Sign(AutomationDateLinearValue(*dateA), AutomationDateLinearValue(*dateB));
        }
    }
    // Sign folds compare's result to -1, 0 or +1.
    return Sign(QStringView(a).compare(QStringView(b), Qt::CaseSensitive), 0);
}
