// The typed comparison of cell texts (numbers, percentages, dates in several locales, text)
// and the sort of the report list that is built on it.
#include <QLocale>
#include <QString>
#include <QStringList>
#include <array>
#include <cmath>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "widgets/AutomationDate.h"
#include "widgets/IndexQuickSort.h"
#include "widgets/NumberScan.h"
#include "widgets/ReportCtrl.h"
#include "widgets/TypedCompare.h"

namespace {

// Caps the input at 24 texts, because the pairwise check below runs the comparison twice for every
// ordered pair.
constexpr int kMaxTexts = 24;

const AutomationDateParser& ParserFor(uint8_t selector) {
    // Built once and shared across runs. The selector's low three bits pick one of the eight
    // locales.
    static const std::array<AutomationDateParser, 8> parsers{
        AutomationDateParser(QLocale::c()),
        AutomationDateParser(QLocale(QLocale::English, QLocale::UnitedStates)),
        AutomationDateParser(QLocale(QLocale::German, QLocale::Germany)),
        AutomationDateParser(QLocale(QLocale::French, QLocale::France)),
        AutomationDateParser(QLocale(QLocale::English, QLocale::UnitedKingdom)),
        AutomationDateParser(QLocale(QLocale::Japanese, QLocale::Japan)),
        AutomationDateParser(QLocale(QLocale::Arabic, QLocale::Egypt)),
        AutomationDateParser(QLocale(QLocale::Hungarian, QLocale::Hungary)),
    };
    return parsers[selector % parsers.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without byte 0 there is nothing to choose the parser, the sort direction or the list check.
    if (size == 0) return 0;
    const AutomationDateParser& dates = ParserFor(data[0]);
    const QString all =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // Splitting keeps empty parts, so an input of just the selector byte still gives one empty
    // text.
    QStringList texts = all.split(u'\n');
    if (texts.size() > kMaxTexts) texts.resize(kMaxTexts);

    for (const QString& text : texts) {
        const HexScan hex = ScanHex32(text);
        FUZZ_CHECK(hex.consumed >= 0 && hex.consumed <= text.size());
        const DoubleScan number = ScanDouble(text);
        FUZZ_CHECK(number.consumed >= 0 && number.consumed <= text.size());
        if (const auto date = dates.Parse(text)) {
            FUZZ_CHECK(std::isfinite(*date));
            FUZZ_CHECK(std::isfinite(AutomationDateLinearValue(*date)));
        }
    }

    // A sort can only be trusted with a comparison that is reflexive and antisymmetric.
    for (const QString& a : texts) {
        // ab is held to -1..1, so ab == -ba also rules out mismatched magnitudes such as 2 against
        // -1.
        FUZZ_CHECK(CompareTypedTexts(a, a, dates) == 0);
        for (const QString& b : texts) {
            const int ab = CompareTypedTexts(a, b, dates);
            FUZZ_CHECK(ab >= -1 && ab <= 1);
            FUZZ_CHECK(ab == -CompareTypedTexts(b, a, dates));
        }
    }

    // Rows start as the identity 0..n-1; after sorting they must still be a permutation, which the
    // seen flags check.
    std::vector<int> rows(size_t(texts.size()));
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = int(i);
    // Bit 7 sets the direction; e.g. 0x88 gives parser 0, ascending, and passes the %8 test for
    // the list check below.
    const bool ascending = data[0] & 0x80;
    HoareSortIndexes(
        rows, [&](int a, int b) { return CompareTypedTexts(texts[a], texts[b], dates); },
        ascending);
    std::vector<bool> seen(rows.size());
    for (int row : rows) {
        FUZZ_CHECK(row >= 0 && size_t(row) < rows.size() && !seen[size_t(row)]);
        seen[size_t(row)] = true;
    }

    // The list sorts in place by rewriting rows: every text must survive, and the cells of a
    // row must stay together.
    if (data[0] % 8 != 0) return 0;
    // Reached only when data[0] % 8 == 0.
    fuzz::EnsureApplication();
    // Created once and reused by every run, so DeleteAllRows clears the previous input's rows
    // first.
    static CReportCtrl* list = [] {
        auto* l = new CReportCtrl;
        l->SetColumnsFromSpec(QStringLiteral("Text,100;Row,40"));
        return l;
    }();
    list->DeleteAllRows();
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const int row = list->InsertRow(int(i), texts[i]);
        // Column 1 stores the original index, so that each row can be traced back to its text
        // after the sort rewrites rows.
        list->SetCellText(row, 1, QString::number(i));
    }
    list->SortByColumn(0, ascending);
    QStringList after;
    for (int row = 0; row < list->RowCount(); ++row) {
        after << list->CellText(row, 0);
        const int original = list->CellText(row, 1).toInt();
        FUZZ_CHECK(texts[original] == list->CellText(row, 0));  // cells of a row stay together
    }
    // Sorting both lists compares them as multisets: every text appears after the sort as often as
    // before.
    QStringList before = texts;
    before.sort();
    after.sort();
    FUZZ_CHECK(before == after);
    return 0;
}
