#pragma once

namespace platform {

// A program that holds file capabilities runs with AT_SECURE set: the dynamic loader then
// ignores LD_PRELOAD and its kin, but Qt still honours QT_PLUGIN_PATH and friends, and Mesa
// LIBGL_DRIVERS_PATH, so any local user could load a library of theirs into a process that may
// open raw sockets. Such a process keeps only the variables a desktop session needs.
bool RunsPrivileged();

// Removes every environment variable but the session's own (display, locale, home, path and
// the like) when `privileged`. Call it first thing in main(), before Qt reads anything.
void KeepOnlySessionEnvironment(bool privileged = RunsPrivileged());

}  // namespace platform
