#pragma once

#include <QColor>
#include <any>
#include <vector>

// The record of one row of a CReportCtrl: the colours of its cells, one entry per column in
// column order, and the value the row stands for when it was shown from one (see
// ReportValueRows). The record goes wherever its row goes, so the value does too.
struct ReportRowData {
    std::vector<QColor> textColors;
    std::vector<QColor> backColors;
    std::any value;
};
