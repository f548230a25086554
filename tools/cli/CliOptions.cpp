/*
 * Turns the argument list into a CommandLine, and builds help text, both from the rows CliCommands
 * returns. ParseCommandLine first handles the leading forms (-h, --help, --version, help COMMAND),
 * then the command name, then scans for -h or --help anywhere on the line. Only after that does it
 * read options one by one through each row's apply function, stopping at the first error. Checks
 * that involve several options run last, in MissingRequired, because they need the whole line.
 * HelpText rebuilds a command's help from the same rows.
 */
#include "tools/cli/CliOptions.h"

#include <algorithm>
#include <optional>

#include "tools/cli/CliCommandTable.h"

namespace cli {
namespace {

// The overview's column of command names.
constexpr int kCommandNameWidth = 8;

// Linear search. It returns nullptr for Command::None or any command without a row, and HelpText
// relies on that to pick the overview.
const CommandRow* RowOf(Command command) {
    for (const CommandRow& row : CliCommands())
        if (row.command == command) return &row;
    return nullptr;
}

Command CommandNamed(const QString& name) {
    for (const CommandRow& row : CliCommands())
        if (name == QLatin1String(row.name)) return row.command;
    return Command::None;
}

// Runs after every option has been applied; given holds option names in the order they appeared,
// repeats included. The order of the checks decides which error is reported first: --device with
// --all or --name, then a missing required option, then a DHCP option without --dhcp, then an
// empty image name. Search and history have no required options.
QString MissingRequired(const CommandLine& line, const QStringList& given) {
    QStringList required;
    if (line.command == Command::Upgrade) {
        if (line.upgrade.all && !line.upgrade.devices.isEmpty())
            return QStringLiteral("--device and --all (or --name) exclude each other");
        required = {"host", "image"};
        if (!line.upgrade.all) required << QStringLiteral("device");
    }
    if (line.command == Command::Serve) required = {"host", "image"};
    for (const QString& name : required)
        if (!given.contains(name)) return QStringLiteral("--%1 is required").arg(name);
    if (line.command == Command::Serve && !line.serve.dhcp) {
        for (const char* name : {"pool", "gateway", "mask", "dns"})
            if (given.contains(QLatin1String(name)))
                return QStringLiteral("--%1 sets the DHCP server: it needs --dhcp").arg(name);
    }
    // The required check only looks at whether an option was given, so "--image=" is caught only
    // here.
    if ((line.command == Command::Upgrade && line.upgrade.image.isEmpty()) ||
        (line.command == Command::Serve && line.serve.image.isEmpty()))
        return QStringLiteral("--image: the file name is empty");
    return {};
}

// "--name", "--name VALUE" or "--name [VALUE]".
QString OptionLabel(const OptionRow& option) {
    QString label = QStringLiteral("--") + QLatin1String(option.name);
    const QString value = QString::fromLatin1(option.valueName);
    if (option.value == OptionValue::Optional)
        label += QStringLiteral(" [%1]").arg(value);
    else if (option.value == OptionValue::Required)
        label += QLatin1Char(' ') + value;
    return label;
}

// The label indented by two, its help lines from `column` on; a label too long to leave two
// spaces before the column has a line of its own.
QString OptionHelp(const QString& label, const QString& help, int column) {
    const QString indent(column, QLatin1Char(' '));
    const QString named = QStringLiteral("  ") + label;
    // Example: upgrade's column is 21. "  --host ADDR" is 12 wide, so it is padded to 21 and its
    // help follows on the same line. "  --ask-timeout SECONDS" is 23 wide, so the help starts on
    // the next line after 21 spaces.
    const QString lead = named.size() + 2 <= column ? named.leftJustified(column)
                                                    : named + QLatin1Char('\n') + indent;
    // Every further help line gets the same indent. The rows end every help line but the last with
    // a newline, so a single newline is added at the end.
    return lead + help.split(QLatin1Char('\n')).join(QLatin1Char('\n') + indent) +
           QLatin1Char('\n');
}

}  // namespace

QString CommandName(Command command) {
    const CommandRow* row = RowOf(command);
    return row ? QString::fromLatin1(row->name) : QString();
}

// Every outcome, errors included, comes back in the returned line. Parsing stops at the first
// error, so fields set before it keep their values.
CommandLine ParseCommandLine(const QStringList& args) {
    CommandLine line;
    if (args.isEmpty()) {
        line.error = QStringLiteral("no command given");
        return line;
    }
    const QString& first = args.front();
    if (first == QLatin1String("-h") || first == QLatin1String("--help")) {
        line.help = true;
        return line;
    }
    if (first == QLatin1String("--version")) {
        line.version = true;
        return line;
    }
    // "help COMMAND" sets help together with the command; any arguments after the command name are
    // ignored.
    if (first == QLatin1String("help")) {
        line.help = true;
        if (args.size() > 1) {
            line.command = CommandNamed(args[1]);
            if (line.command == Command::None)
                line.error = QStringLiteral("unknown command \"%1\"").arg(args[1]);
        }
        return line;
    }
    line.command = CommandNamed(first);
    if (line.command == Command::None) {
        line.error = QStringLiteral("unknown command \"%1\"").arg(first);
        return line;
    }

    // --help wins over every other mistake on the line.
    for (const QString& arg : args.mid(1))
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            line.help = true;
            return line;
        }

    // RowOf cannot be null here, because the command came from CommandNamed, which only returns
    // commands that have a row.
    const std::span<const OptionRow> rows = RowOf(line.command)->options;
    QStringList given;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A bare "--" and any single-dash word are errors. A value reaches an option only as the
        // next argument or after '='.
        if (!arg.startsWith(QLatin1String("--")) || arg.size() == 2) {
            line.error = QStringLiteral("unexpected argument \"%1\"").arg(arg);
            return line;
        }
        QString name = arg.mid(2);
        std::optional<QString> value;
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        const auto option = std::find_if(rows.begin(), rows.end(), [&](const OptionRow& s) {
            return name == QLatin1String(s.name);
        });
        if (option == rows.end()) {
            line.error = QStringLiteral("unknown option --%1").arg(name);
            return line;
        }
        // An optional value takes the next argument unless that argument starts with "--". A
        // required value takes the next argument whatever it is, so "--host --image" passes
        // "--image" to the address check.
        if (option->value == OptionValue::Optional && !value) {
            if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
                value = args[++i];
        } else if (option->value == OptionValue::Required && !value) {
            if (i + 1 >= args.size()) {
                line.error = QStringLiteral("--%1 needs a value").arg(name);
                return line;
            }
            value = args[++i];
        } else if (option->value == OptionValue::None && value) {
            line.error = QStringLiteral("--%1 takes no value").arg(name);
            return line;
        }
        // A switch, or an optional option given with no value, gets an empty string.
        line.error = option->apply(line, value.value_or(QString()));
        if (!line.error.isEmpty()) return line;
        // given records only options whose value was accepted.
        given << name;
    }
    line.error = MissingRequired(line, given);
    return line;
}

// A command's help is its usage, a blank line, one entry per option in table order, the -h entry,
// another blank line and the closing text. With no row (Command::None), the overview is returned
// instead, with command names padded to eight characters.
QString HelpText(Command command) {
    const CommandRow* row = RowOf(command);
    if (!row) {
        QString overview = QStringLiteral(
            "Usage: tessaly-cli COMMAND [OPTIONS]\n"
            "Finds network modules on the local segment and upgrades their firmware, with the\n"
            "same engines as the Tessaly window.\n"
            "\n"
            "Commands:\n");
        for (const CommandRow& c : CliCommands())
            overview += QStringLiteral("  %1  %2\n")
                            .arg(QString::fromLatin1(c.name).leftJustified(kCommandNameWidth),
                                 QString::fromLatin1(c.summary));
        return overview + QStringLiteral(
                              "\n"
                              "Run 'tessaly-cli COMMAND --help' for a command's options.\n"
                              "Exit status: 0 success, 1 failure, 2 usage error.\n");
    }
    QString help = QString::fromLatin1(row->usage) + QLatin1Char('\n');
    for (const OptionRow& option : row->options)
        help += OptionHelp(OptionLabel(option), QString::fromLatin1(option.help), row->helpColumn);
    help +=
        OptionHelp(QStringLiteral("-h, --help"), QStringLiteral("show this help"), row->helpColumn);
    return help + QLatin1Char('\n') + QString::fromLatin1(row->closing);
}

}  // namespace cli
