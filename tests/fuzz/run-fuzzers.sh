#!/usr/bin/env bash
# Runs each libFuzzer harness of a fuzz build for a bounded time.
#   run-fuzzers.sh BUILD_DIR SECONDS HARNESS...
# Each harness starts from its seed corpus (tests/fuzz/corpus/<name>, never written to) plus
# a working corpus in BUILD_DIR/fuzz-corpus/<name> that grows from run to run. Crashes land in
# BUILD_DIR/fuzz-artifacts/; logs in BUILD_DIR/fuzz-logs/. Exits non-zero if any harness failed.
set -uo pipefail

build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/fuzz-artifacts" "$build/fuzz-logs"

failed=()
for name in "$@"; do
    work="$build/fuzz-corpus/$name"
    log="$build/fuzz-logs/$name.log"
    mkdir -p "$work"
    echo "== $name: ${seconds}s"
    QT_QPA_PLATFORM=offscreen LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0" \
        "$build/tests/fuzz/fuzz_$name" \
        -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/fuzz-artifacts/$name-" \
        "$work" "$here/corpus/$name" >"$log" 2>&1
    status=$?
    # The last status line says how far it got; the final stats say how fast.
    grep -E '^#[0-9]+' "$log" | tail -n 1
    grep -E 'stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log"
    if [ $status -ne 0 ]; then
        echo "!! $name failed (exit $status): see $log"
        failed+=("$name")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "failed: ${failed[*]}"
    exit 1
fi
echo "all harnesses ran clean for ${seconds}s each"
