/*
 * Cuts the environment of a process started with AT_SECURE down to a fixed set of session
 * variables: those listed below and every name starting with "LC_".
 */
#include "platform/PrivilegedEnvironment.h"

#include <sys/auxv.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace platform {
namespace {

constexpr std::string_view kKeptNames[] = {
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",
    "XDG_STATE_HOME", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "DBUS_SESSION_BUS_ADDRESS",
    "HOME", "USER", "LOGNAME", "PATH", "TERM", "TZ", "LANG", "LANGUAGE",
};

bool Kept(std::string_view name) {
    if (name.starts_with("LC_")) return true;
    for (std::string_view kept : kKeptNames)
        if (name == kept) return true;
    return false;
}

}  // namespace

bool RunsPrivileged() { return ::getauxval(AT_SECURE) != 0; }

// Copies kept names and values into strings before clearenv, since the views point into entries
// that clearenv drops. An entry without "=" is dropped. If a name occurs twice, the later value
// wins because setenv overwrites.
void KeepOnlySessionEnvironment(bool privileged) {
    if (!privileged) return;
    std::vector<std::pair<std::string, std::string>> kept;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view name = text.substr(0, equals);
        if (Kept(name)) kept.emplace_back(std::string(name), std::string(text.substr(equals + 1)));
    }
    ::clearenv();
    for (const auto& [name, value] : kept) ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace platform
