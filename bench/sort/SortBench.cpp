// Sorts 10,000 rows of a report list by keys of several kinds and prints how long each takes:
// the comparison sort of the index array alone, then whole header sorts (comparison sort plus
// the rewrite of every row), ascending from random order and descending from sorted order.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <random>

#include "widgets/IndexQuickSort.h"
#include "widgets/ReportCtrl.h"
#include "widgets/TypedCompare.h"

namespace {

// Rows in each list, and also the divisor for the per-row column.
constexpr int kRows = 10000;

struct KeyKind {
    const char* name;
    std::function<QString(std::mt19937&)> make;
};

double Milliseconds(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    // nsecsElapsed is in nanoseconds, so dividing by 1e6 gives milliseconds: 2,500,000 ns gives
    // 2.5 ms.
    return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets QApplication start without a display; a platform the caller has
    // already chosen is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // en_US matches the month/day/year and AM/PM form of the generated dates.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));

    const KeyKind kinds[] = {
        {"hex numbers", [](std::mt19937& r) { return QString::number(r() % 1000000); }},
        {"decimals and %",
         [](std::mt19937& r) {
             // Integers below 100,000 divided by 7 print with up to six significant digits: 100
             // gives "14.2857%".
             return QString::number(static_cast<double>(r() % 100000) / 7.0) + "%";
         }},
        {"IPv4 addresses (text)",
         [](std::mt19937& r) {
             return QStringLiteral("10.%1.%2.%3").arg(r() % 256).arg(r() % 256).arg(r() % 256);
         }},
        {"MAC addresses (text)",
         [](std::mt19937& r) {
             QString mac;
             for (int i = 0; i < 6; ++i) {
                 // Each byte becomes two upper-case hex digits, zero-padded, so 10 gives "0A";
                 // dashes go only between the six bytes, for 17 characters.
                 mac += QStringLiteral("%1").arg(r() % 256, 2, 16, QLatin1Char('0')).toUpper();
                 if (i < 5) mac += u'-';
             }
             return mac;
         }},
        {"dates with times",
         [](std::mt19937& r) {
             // The day stays within 1–28, so every month/day pair is a real date, and minutes are
             // zero-padded: "3/17/2004 9:05 PM".
             return QStringLiteral("%1/%2/%3 %4:%5 %6")
                 .arg(r() % 12 + 1)
                 .arg(r() % 28 + 1)
                 .arg(1990 + r() % 40)
                 .arg(r() % 12 + 1)
                 .arg(r() % 60, 2, 10, QLatin1Char('0'))
                 .arg(r() % 2 ? "AM" : "PM");
         }},
    };

    std::printf("%-24s %12s %14s %14s %10s\n", "keys (10,000 rows)", "index sort", "header asc",
                "header desc", "per row");
    for (const KeyKind& kind : kinds) {
        // A fresh seed for each kind makes that kind's keys the same from run to run.
        std::mt19937 random(42);
        CReportCtrl list;
        list.SetColumnsFromSpec("Key,140;Other,160");
        for (int row = 0; row < kRows; ++row) {
            list.InsertRow(row, kind.make(random));
            list.SetCellText(row, 1, QString::number(row));
        }
        // The comparison sort alone, reading the cells as CompareRows does.
        const AutomationDateParser dates;
        // order holds the row indexes 0..9999; sorting it leaves the list untouched, so the
        // ascending header sort below still starts from random order.
        std::vector<int> order(kRows);
        for (int i = 0; i < kRows; ++i) order[size_t(i)] = i;
        const double indexOnly = Milliseconds([&] {
            HoareSortIndexes(
                order,
                [&](int a, int b) {
                    return CompareTypedTexts(list.CellText(a, 0), list.CellText(b, 0), dates);
                },
                true);
        });
        const double ascending = Milliseconds([&] { list.SortByColumn(0, true); });
        // This sort starts from the list that the ascending sort has just ordered.
        const double descending = Milliseconds([&] { list.SortByColumn(0, false); });
        // The per-row figure spreads the ascending time over the rows: 50 ms × 1000 / 10,000 = 5
        // us.
        std::printf("%-24s %9.1f ms %11.1f ms %11.1f ms %7.1f us\n", kind.name, indexOnly,
                    ascending, descending, ascending * 1000 / kRows);
    }
    return 0;
}
