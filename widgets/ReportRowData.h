#pragma once

#include <QColor>
#include <vector>

// Colours of one row of a CReportCtrl, one entry per column in column order.
struct ReportRowData {
    std::vector<QColor> textColors;
    std::vector<QColor> backColors;
};
