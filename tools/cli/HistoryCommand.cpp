/*
 * Prints the recorded upgrade history as its stored CSV or converted to JSON, treating a missing
 * history file as an empty history. It also builds the lookup that maps a TFTP client's address to
 * the module a search found there.
 */
#include "tools/cli/HistoryCommand.h"

#include "platform/RegularFile.h"
#include "tools/cli/Console.h"
#include "upgrade/history/UpgradeHistory.h"

namespace cli {

int HistoryCommand(const HistoryOptions& options, Console& console) {
    const QString path = upgrade_history::HistoryFilePath();
    const platform::FileRead read = platform::ReadRegularFile(path);
    if (!read.ok && !read.missing) {
        console.Error(QStringLiteral("history: ") + read.reason);
        return kExitFailure;
    }
    if (read.missing)
        console.ErrLine(QStringLiteral("No upgrade has been recorded yet (%1).").arg(path));
    const QByteArray csv = read.missing ? upgrade_history::HistoryHeader() : read.bytes;
    console.Out(options.json ? upgrade_history::HistoryAsJson(csv) : csv);
    return kExitOk;
}

TransferRecorder::ModuleLookup SearchedModules(const QList<discovery::DeviceRowTexts>& rows) {
    // The lambda holds its own copy of the rows. The first row whose IP equals the client wins,
    // and an unknown client gets an empty Module.
    return [rows](const QString& client) {
        for (const discovery::DeviceRowTexts& row : rows)
            if (row.ip == client) return TransferRecorder::Module{row.name, row.mac, row.ip};
        return TransferRecorder::Module{};
    };
}

}  // namespace cli
