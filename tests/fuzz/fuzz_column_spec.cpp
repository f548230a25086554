// The column layout text, from the parser through the report list that applies it.
#include <QHeaderView>
#include <QString>
#include <QStringList>
#include <algorithm>

#include "tests/fuzz/FuzzSupport.h"
#include "widgets/ColumnLayout.h"
#include "widgets/ReportCtrl.h"
#include "widgets/ReportRowData.h"

namespace {

// The list is kept small enough that each input runs in well under a millisecond.
constexpr size_t kMaxColumnsShown = 64;

qsizetype EntriesWithAField(const QString& text) {
    qsizetype count = 0;
    for (const QString& entry : text.split(u';')) {
        const QString withoutCommas = QString(entry).remove(u',');
        if (!withoutCommas.isEmpty()) ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)WideTextToInt(text);

    const std::vector<ColumnLayout> columns = ParseColumnLayout(text);
    FUZZ_CHECK(qsizetype(columns.size()) == EntriesWithAField(text));
    for (const ColumnLayout& column : columns) {
        FUZZ_CHECK(!column.heading.isEmpty());
        FUZZ_CHECK(!column.heading.contains(u';') && !column.heading.contains(u','));
        FUZZ_CHECK(column.format == LVCFMT_LEFT || column.format == LVCFMT_RIGHT ||
                   column.format == LVCFMT_CENTER);
    }
    if (columns.size() > kMaxColumnsShown) return 0;

    fuzz::EnsureApplication();
    static CReportCtrl* list = new CReportCtrl;
    list->InsertRow(0, QStringLiteral("left over"));  // must go with the old columns
    const bool added = list->SetColumnsFromSpec(text);
    FUZZ_CHECK(added == !columns.empty());
    FUZZ_CHECK(list->RowCount() == 0);
    FUZZ_CHECK(size_t(list->ColumnCount()) == columns.size());
    for (int i = 0; i < list->ColumnCount(); ++i) {
        FUZZ_CHECK(list->horizontalHeaderItem(i)->text() == columns[size_t(i)].heading);
        // The header holds a section to its maximum size; nothing wider can be shown anyway.
        const int shown =
            std::clamp(columns[size_t(i)].width, 0, list->horizontalHeader()->maximumSectionSize());
        FUZZ_CHECK(list->columnWidth(i) == shown);
    }
    const int row = list->InsertRow(0, text.left(32));
    if (list->ColumnCount() > 0) {
        FUZZ_CHECK(row == 0);
        const ReportRowData* record = list->RowData(row);
        FUZZ_CHECK(record && record->textColors.size() == columns.size() &&
                   record->backColors.size() == columns.size());
    }
    list->DeleteAllRows();
    return 0;
}
