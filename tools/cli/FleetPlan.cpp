/*
 * Chooses the modules of a fleet upgrade from the search's rows. Under --all it takes every row,
 * filtered by the name pattern if there is one; otherwise it takes the rows that each --device
 * names by MAC or by address. Every candidate passes through one take step, which drops repeats by
 * MAC and refuses any module whose address the search reported with more than one MAC. Each
 * refusal and each unmatched --device becomes a ModuleOutcome in missing.
 */
#include "tools/cli/FleetPlan.h"

#include <QHash>
#include <QSet>

#include "platform/NetAddress.h"

namespace cli {

// Trace for "a*c" against "abbc": a matches; the star records resume 1; c fails against b twice,
// so the star retries from t 2, then from t 3; c then matches and p reaches the end. Trailing
// stars are skipped at the end, so "ab*" matches "ab".
bool WildcardMatch(const QString& pattern, const QString& text) {
    // Greedy with one backtrack point, the last star: linear enough for module names.
    qsizetype p = 0, t = 0, star = -1, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

FleetSelection SelectModules(const QList<discovery::DeviceRowTexts>& rows,
                             const UpgradeOptions& options) {
    FleetSelection selection;
    // Sessions are told apart by the client's address: modules that share one (factory-fresh
    // ones often do) would count each other's fetches.
    QHash<QString, QSet<QString>> macsAt;
    // The sets hold distinct MACs, so one module reported twice with the same MAC does not make
    // its address look shared.
    for (const auto& row : rows) macsAt[row.ip].insert(row.mac);
    auto take = [&](const discovery::DeviceRowTexts& row) {
        for (const auto& chosen : selection.modules)
            if (chosen.mac == row.mac) return;
        for (const auto& refused : selection.missing)
            if (refused.mac == row.mac) return;
        // When two rows share an address but have different MACs, each one is refused as it is
        // taken and recorded with kSharedAddressResult.
        if (macsAt.value(row.ip).size() > 1) {
            selection.missing << ModuleOutcome{
                row.name, row.mac, row.ip, QString::fromLatin1(kSharedAddressResult), 0, 0, {}};
            return;
        }
        selection.modules << row;
    };
    if (options.all) {
        for (const auto& row : rows)
            if (options.namePattern.isEmpty() || WildcardMatch(options.namePattern, row.name))
                take(row);
        return selection;
    }
    for (const DeviceSelector& device : options.devices) {
        const discovery::DeviceRowTexts* found = nullptr;
        for (const auto& row : rows) {
            // A MAC selector compares parsed MACs, so differently written forms match; an address
            // selector compares the text exactly. The first matching row wins.
            if (device.mac ? platform::ParseMac(row.mac) == device.mac : row.ip == device.ip) {
                found = &row;
                break;
            }
        }
        if (found) {
            take(*found);
            continue;
        }
        // An unmatched selector yields an outcome with an empty name, only the selector's MAC (if
        // it has one) and its address.
        ModuleOutcome missing;
        if (device.mac) missing.mac = platform::FormatMac(*device.mac);
        missing.address = device.ip;
        missing.result = QString::fromLatin1(kNotFoundResult);
        selection.missing << missing;
    }
    return selection;
}

}  // namespace cli
