#pragma once

#include <QString>
#include <span>

#include "tools/cli/CliOptions.h"

// The commands of tessaly-cli and their options, each with its lines of help: the parser reads
// the command line by this table and the help text is made from it, so the two cannot part.
namespace cli {

enum class OptionValue {
    None,      // a switch: "--dhcp"
    Required,  // "--host ADDR" or "--host=ADDR"
    // "--all", "--all PATTERN" or "--all=PATTERN": an argument that follows is taken as the
    // value unless it starts with "--".
    Optional,
};

struct OptionRow {
    const char* name;       // without "--"
    const char* valueName;  // how the help names the value; "" for a switch
    OptionValue value;
    // Stores the value in the command line; returns the usage error when the value is wrong.
    QString (*apply)(CommandLine& line, const QString& value);
    const char* help;  // its lines in the help, each but the last ended by "\n"
};

struct CommandRow {
    Command command;
    const char* name;
    const char* summary;  // its line in the overview
    const char* usage;    // the help up to the options: the usage lines and what it does
    int helpColumn;       // where the options' help lines start
    std::span<const OptionRow> options;
    const char* closing;  // the help after the options: the exit statuses and what ports need
};

// In the order of the overview.
std::span<const CommandRow> CliCommands();

}  // namespace cli
