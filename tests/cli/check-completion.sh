#!/usr/bin/env bash
# Loads the bash completion scripts into a real bash and completes as a user would: every
# command and every option that a program's --help names is offered, and option values are.
#   check-completion.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1 build=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# complete_line SCRIPT LINE: the words bash would offer after LINE (its last word is completed).
complete_line() {
    bash --norc --noprofile -c '
        source "$1" || exit 3
        read -ra COMP_WORDS <<<"$2"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=$2 COMP_POINT=${#2}
        function=$(complete -p "${COMP_WORDS[0]}" | sed -n "s/.*-F \([^ ]*\).*/\1/p")
        "$function"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$1" "$2"
}
help_options() { "$@" --help 2>&1 | grep -oE -- '--[a-z][a-z-]+' | sort -u; }

cli_script=$source_dir/tools/cli/tessaly-cli.bash-completion
modsim_script=$source_dir/tools/modsim/tessaly-modsim.bash-completion
cli=$build/tools/cli/tessaly-cli
modsim=$build/tools/modsim/tessaly-modsim

# The options come from the programs' own --help: without them this would check nothing.
for program in "$cli" "$modsim"; do
    [ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
done

# expect SCRIPT LINE WORD...: each WORD is offered.
expect() {
    local script=$1 line=$2 offered
    shift 2
    offered=$(complete_line "$script" "$line") || { fail "'$line': the script did not load"; return; }
    for word in "$@"; do
        grep -qxF -- "$word" <<<"$offered" || fail "'$line' does not offer $word (offers: $(echo $offered))"
    done
}

expect "$cli_script" "tessaly-cli " search upgrade serve history help --help --version
expect "$cli_script" "tessaly-cli up" upgrade
for command in search upgrade serve history; do
    # shellcheck disable=SC2046
    expect "$cli_script" "tessaly-cli $command --" $(help_options "$cli" "$command")
done
expect "$cli_script" "tessaly-cli search --format " table csv json
expect "$cli_script" "tessaly-cli help s" search serve
# shellcheck disable=SC2046
expect "$modsim_script" "tessaly-modsim --" $(help_options "$modsim")
expect "$modsim_script" "tessaly-modsim --mode " server client

# A value is never completed as an option, and a file name is offered for the image.
offered=$(complete_line "$cli_script" "tessaly-cli upgrade --device ")
[ -z "$offered" ] || fail "--device offers options: $(echo $offered)"
work=$(mktemp -d /tmp/tessaly-completion.XXXXXX)
trap 'rm -rf "$work"' EXIT
touch "$work/fw-1.5.bin" "$work/notes.txt"
offered=$(cd "$work" && complete_line "$cli_script" "tessaly-cli serve --image fw")
[ "$offered" = "fw-1.5.bin" ] || fail "--image fw offers '$(echo $offered)', not fw-1.5.bin"

[ "$failures" -eq 0 ] && echo "completion: all checks passed"
exit $((failures > 0))
