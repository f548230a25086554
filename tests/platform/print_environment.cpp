// Prints the environment as the program sees it after start-up's clean-up, one NAME=value a
// line: the test runs a copy of it with file capabilities as another user.
#include <cstdio>

#include "platform/PrivilegedEnvironment.h"

extern char** environ;

int main() {
    platform::KeepOnlySessionEnvironment();
    std::printf("privileged=%d\n", platform::RunsPrivileged() ? 1 : 0);
    for (char** entry = environ; entry && *entry; ++entry) std::printf("%s\n", *entry);
    return 0;
}
