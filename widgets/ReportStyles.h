#pragma once

#include <cstdint>

// Window and list styles of the report list, as the dialog templates carry them.
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t LVS_REPORT = 0x0001;
inline constexpr uint32_t LVS_VIEW_BIT2 = 0x0002;  // with LVS_REPORT it would name another view
inline constexpr uint32_t LVS_SINGLESEL = 0x0004;
inline constexpr uint32_t LVS_EDITLABELS = 0x0200;
inline constexpr uint32_t LVS_NOSCROLL = 0x2000;
inline constexpr uint32_t LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr uint32_t LVS_NOSORTHEADER = 0x8000;
inline constexpr uint32_t LVS_EX_SUBITEMIMAGES = 0x02;
inline constexpr uint32_t LVS_EX_FULLROWSELECT = 0x20;
inline constexpr uint32_t kReportExtendedStyle = LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES;

// Always report view with full-row selection, scroll bars and no label editing.
constexpr uint32_t ApplyReportStyleRule(uint32_t style) {
    return (style & ~(LVS_NOSCROLL | LVS_EDITLABELS | LVS_VIEW_BIT2)) |
           (WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LVS_REPORT);
}

// Message number of the sorted notice; CReportCtrl::ReportSorted carries it as a signal.
inline constexpr unsigned WM_REPORT_SORTED = 0xA711;

// Row state word: each aspect of a row is stated by exactly one of its two bits.
enum RowState : uint32_t {
    RS_SELECTED = 0x02,
    RS_UNSELECTED = 0x04,
    RS_TICKED = 0x08,
    RS_UNTICKED = 0x10,
    RS_FOCUSED = 0x20,
    RS_UNFOCUSED = 0x40,
};
