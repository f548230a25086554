#!/usr/bin/env bash
# A network test binary run as root without CAP_SYS_ADMIN (as in many containers) cannot make
# its namespace: its tests skip with the reason instead of failing.
#   check-netns-skip.sh NETWORK_TEST_BINARY
set -uo pipefail
if [ "$(id -u)" -ne 0 ] || ! command -v capsh >/dev/null; then
    echo "needs root and capsh (libcap2-bin) to drop CAP_SYS_ADMIN"
    # Where no network test may skip (.ci/run), neither may this one.
    [ -n "${TESSALY_NO_SKIPPED_NETWORK_TESTS:-}" ] && [ "$TESSALY_NO_SKIPPED_NETWORK_TESTS" != 0 ] && exit 1
    exit 77
fi
# Skipping is what is checked here, so CI's rule that no network test may skip is lifted.
output=$(env -u TESSALY_NO_SKIPPED_NETWORK_TESTS capsh --drop=cap_sys_admin -- -c '"$0"' "$1" 2>&1)
status=$?
echo "$output" | tail -n 20
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status without CAP_SYS_ADMIN"; exit 1; }
grep -A1 "Skipped$" <<<"$output" | grep -q "cannot create a network namespace" ||
    { echo "FAIL: no test skipped with the reason"; exit 1; }
grep -q "^\[  PASSED  \] 0 tests" <<<"$output" || { echo "FAIL: a network test ran outside a namespace"; exit 1; }
