// tessaly-cli: the discovery, TFTP, DHCP/BOOTP, lease-store and upgrade-request engines of
// Tessaly for scripts and headless machines.
#include <QCoreApplication>

#include "tools/cli/CliOptions.h"
#include "tools/cli/Console.h"
#include "tools/cli/HistoryCommand.h"
#include "tools/cli/SearchCommand.h"
#include "tools/cli/ServeCommand.h"
#include "tools/cli/SignalWatcher.h"
#include "tools/cli/UpgradeCommand.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaly-cli"));
    cli::Console console;

    // The first argument is the program path, so parsing starts at the second word. A parse error
    // ends with the usage exit code before version or help are looked at.
    const cli::CommandLine line = cli::ParseCommandLine(app.arguments().mid(1));
    if (!line.error.isEmpty()) {
        console.Error(line.error);
        const QString command = cli::CommandName(line.command);
        // A recognised command goes into the hint, e.g. "Try 'tessaly-cli upgrade --help'."; with
        // none it reads "Try 'tessaly-cli --help'.".
        console.ErrLine(QStringLiteral("Try 'tessaly-cli %1--help'.")
                            .arg(command.isEmpty() ? QString() : command + QLatin1Char(' ')));
        return cli::kExitUsage;
    }
    // Version is checked before help, so when both are given only the version line is printed.
    if (line.version) {
        console.Out(QStringLiteral("tessaly-cli %1\n").arg(QStringLiteral(TESSALY_VERSION)));
        return cli::kExitOk;
    }
    if (line.help) {
        console.Out(cli::HelpText(line.command));
        return cli::kExitOk;
    }

    // The watcher is made only once a command will run. History is the one command that is not
    // given it.
    cli::SignalWatcher interrupts;
    switch (line.command) {
        case cli::Command::Search:
            return cli::SearchCommand(line.search, console, interrupts);
        case cli::Command::Upgrade:
            return cli::UpgradeCommand(line.upgrade, console, interrupts);
        case cli::Command::Serve:
            return cli::ServeCommand(line.serve, console, interrupts);
        case cli::Command::History:
            return cli::HistoryCommand(line.history, console);
        case cli::Command::None:
            break;
    }
    // With no command, and neither help nor version, the run ends with the usage exit code.
    return cli::kExitUsage;
}
