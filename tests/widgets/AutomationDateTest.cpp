/*
 * Checks AutomationDateParser, which turns free-form date and time text into a serial day number
 * whose fractional part is the time of day. The parser follows the date order and month names of a
 * given locale. Table cases pair a locale and a text with the expected value, or with no value
 * when the text must be refused. Further tests cover the current-year default for dates without a
 * year, and AutomationDateLinearValue.
 */
#include <gtest/gtest.h>

#include <QDate>

#include "widgets/AutomationDate.h"

namespace {

constexpr double kJan15of2024 = 45306;  // days from 30 December 1899

// expected holds no value when the parse must fail.
struct DateCase {
    const char* locale;
    QString text;
    std::optional<double> expected;
};

// Worked values: 1900-01-01 is 2 because day zero is two days earlier. 6 PM alone is 18/24 = 0.75,
// and 06:00 on the day before zero is -1 + 0.25 = -1.25.
TEST(AutomationDate, ParsesIsoAndLocaleForms) {
    const DateCase cases[] = {
        {"en_US", "1899-12-30", 0},
        {"en_US", "1900-01-01", 2},
        {"en_US", "2024-01-15", kJan15of2024},
        {"en_US", "2024-01-15T12:00:00", kJan15of2024 + 0.5},
        {"en_US", "2024-01-15 06:00:00.5", kJan15of2024 + (6 * 3600 + 0.5) / 86400},
        {"en_US", "1899-12-29 06:00", -1.25},
        {"en_US", "1/15/2024", kJan15of2024},
        {"en_US", "1/15/24", kJan15of2024},
        {"en_US", "01-15-2024", kJan15of2024},
        {"en_US", "2024/1/15", kJan15of2024},
        {"en_US", "January 15, 2024", kJan15of2024},
        {"en_US", "Monday, January 15, 2024", kJan15of2024},
        {"en_US", "Jan 15, 2024 6:00 PM", kJan15of2024 + 0.75},
        {"en_US", "1/15/2024 18:00:00", kJan15of2024 + 0.75},
        {"en_US", "6:00 PM", 0.75},
        {"en_US", "12:00 AM", 0},
        {"en_US", "12:30 pm", 0.5 + 30.0 / 1440},
        {"en_US", "6 PM", 0.75},
        {"en_US", "1/15/2024 6 PM", kJan15of2024 + 0.75},
        {"en_US", "1/15/2024 6", std::nullopt},
        {"en_US", "1/15/29", 47133},  // two-digit years up to 29 are 20xx,
        {"en_US", "1/15/30", 10973},  // from 30 on 19xx
        {"de_DE", "15.01.2024", kJan15of2024},
        {"de_DE", "15.01.24", kJan15of2024},
        {"de_DE", "15. Januar 2024", kJan15of2024},
        {"de_DE", "Montag, 15. Januar 2024 18:00", kJan15of2024 + 0.75},
        {"de_DE", "15. Jan. 2024", kJan15of2024},
        {"de_DE", "15 January 2024", kJan15of2024},  // English names are always known
        {"en_GB", "15/01/2024", kJan15of2024},
        {"en_GB", "1/15/2024", std::nullopt},  // no month 15 in day-first order
        {"en_US", "", std::nullopt},
        {"en_US", "   ", std::nullopt},
        {"en_US", "abc", std::nullopt},
        {"en_US", "Cafe", std::nullopt},
        {"en_US", "192.168.77.10", std::nullopt},
        {"de_DE", "192.168.77.10", std::nullopt},
        {"en_US", "00-1A-2B-3C-4D-5E", std::nullopt},
        {"en_US", "1:2:3:4", std::nullopt},
        {"en_US", "25:00", std::nullopt},
        {"en_US", "10:60", std::nullopt},
        {"en_US", "13 PM", std::nullopt},
        {"en_US", "2024-02-30", std::nullopt},
        {"en_US", "2/30/2024", std::nullopt},
        {"en_US", "7%", std::nullopt},
        {"en_US", "1,5", std::nullopt},
        {"de_DE", "1,5", std::nullopt},
        {"en_US", "3 4 2024", std::nullopt},
        {"en_US", "1//15/2024", std::nullopt},
        {"en_US", "January", std::nullopt},
        {"en_US", "1/15/2024 10:00 11:00", std::nullopt},
        {"en_US", "1/15/12024", std::nullopt},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " \"" + c.text.toStdString() + "\"");
        // A fresh parser per case, built from that case's locale, so day-first or month-first
        // order and the local month names follow it.
        const AutomationDateParser parser{QLocale(QString::fromLatin1(c.locale))};
        const std::optional<double> date = parser.Parse(c.text);
        // Presence is asserted first, so a value is compared only when both sides have one. The
        // 1e-9 tolerance absorbs rounding in the time fraction.
        ASSERT_EQ(date.has_value(), c.expected.has_value());
        if (date) {
            EXPECT_NEAR(*date, *c.expected, 1e-9);
        }
    }
}

// The expected value is computed from the current year, so the test holds whenever it runs.
TEST(AutomationDate, DateWithoutYearTakesTheCurrentYear) {
    const AutomationDateParser parser{QLocale(QStringLiteral("en_US"))};
    const int year = QDate::currentDate().year();
    EXPECT_EQ(parser.Parse("3/4"), AutomationDateFromParts(year, 3, 4, 0, 0, 0));
    EXPECT_EQ(parser.Parse("March 4"), AutomationDateFromParts(year, 3, 4, 0, 0, 0));
}

// For negative days the time counts forward from the whole-day part. For example, -1.25 is the day
// before zero at 06:00, so its linear value is -1 + 0.25 = -0.75, and -2.5 gives -2 + 0.5 = -1.5.
TEST(AutomationDate, LinearValueFoldsTimesBeforeDayZero) {
    const std::pair<double, double> cases[] = {
        {2.5, 2.5},     {0.25, 0.25},           {0, 0},
        {-1.0, -1.0},   {-1.25, -0.75},          // 29 December 1899, 06:00
        {-1.75, -0.25},                          // 29 December 1899, 18:00
        {-2.5, -1.5},   {-0.000005, -0.000005},  // within half a second of zero: left alone
    };
    for (const auto& [date, linear] : cases) {
        SCOPED_TRACE(date);
        EXPECT_DOUBLE_EQ(AutomationDateLinearValue(date), linear);
    }
}

}  // namespace
