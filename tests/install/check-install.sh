#!/usr/bin/env bash
# Installs the build into a staging folder as `make install DESTDIR=...` does and checks what
# lands there: the programs (without capabilities: those are for the live system), the desktop
# entry, the icon, the AppStream entry and the manual pages; then builds the Debian package and
# checks its contents, dependencies and postinst.
#   check-install.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
work=$(mktemp -d /tmp/tessaly-install-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" >"$work/out" 2>&1 || { fail "$what"; cat "$work/out"; }; }

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install"; }
share=$stage/usr/share

for program in tessaly tessaly-cli tessaly-modsim; do
    [ -x "$stage/usr/bin/$program" ] || fail "usr/bin/$program is missing or not executable"
    [ -z "$(getcap "$stage/usr/bin/$program" 2>/dev/null)" ] ||
        fail "usr/bin/$program got capabilities in a staging install"
done
# Nothing else: no test or helper program, no build-tree path.
extra=$(ls "$stage/usr/bin" | grep -vxE 'tessaly|tessaly-cli|tessaly-modsim')
[ -z "$extra" ] || fail "unexpected programs installed: $extra"

desktop=$share/applications/tessaly.desktop
check "desktop-file-validate" desktop-file-validate "$desktop"
[ -s "$work/out" ] && { echo "desktop-file-validate said:"; cat "$work/out"; fail "desktop entry has hints"; }
icon=$(sed -n 's/^Icon=//p' "$desktop")
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$stage/usr/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
for size in 16 24 32 48 64 128 256; do
    png=$share/icons/hicolor/${size}x${size}/apps/$icon.png
    if [ ! -s "$png" ]; then fail "icon $png is missing"; continue; fi
    grep -q "PNG image data, $size x $size" <<<"$(file "$png")" || fail "$png: $(file -b "$png")"
done

metainfo=$(ls "$share"/metainfo/*.metainfo.xml 2>/dev/null)
if [ -z "$metainfo" ]; then fail "no AppStream metainfo installed"; else
    check "appstreamcli validate" appstreamcli validate --no-net --pedantic "$metainfo"
    grep -q "<launchable type=\"desktop-id\">tessaly.desktop</launchable>" "$metainfo" ||
        fail "the metainfo does not launch tessaly.desktop"
    [ "$(grep -c '<screenshot' "$metainfo")" -ge 1 ] || fail "the metainfo has no screenshot"
    for shot in $(sed -n 's#.*<image>.*/screenshots/\(.*\)</image>.*#\1#p' "$metainfo"); do
        [ -f "$(dirname "$0")/../../docs/screenshots/$shot" ] || fail "screenshot $shot is not in docs/screenshots"
    done
fi

for page in tessaly-cli tessaly-modsim; do
    man=$share/man/man1/$page.1
    if [ ! -f "$man" ]; then fail "$man is missing"; continue; fi
    warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$man" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about $page.1: $warnings"
    grep -q "\"$page - " <<<"$(lexgrog "$man")" || fail "lexgrog finds no NAME line in $page.1"
    grep -q "^SYNOPSIS" <<<"$(MANWIDTH=80 man -l "$man" 2>/dev/null)" || fail "man -l does not render $page.1"
done
# Every option that --help names is in the page.
options_of() { "$build/tools/$1" "${@:2}" --help 2>&1 | grep -oE -- '--[a-z][a-z-]+' | sort -u; }
check_options() {
    local page=$1 text
    text=$(sed 's/\\-/-/g' "$share/man/man1/$page.1")
    shift
    for option in $(options_of "$@"); do
        grep -qF -- "$option" <<<"$text" || fail "$page.1 does not describe ${*:2} $option"
    done
}
check_options tessaly-modsim modsim/tessaly-modsim
for command in "" search upgrade serve history; do check_options tessaly-cli cli/tessaly-cli $command; done
for program in tessaly-cli tessaly-modsim; do
    [ -s "$share/bash-completion/completions/$program" ] || fail "no bash completion for $program"
done

# The Debian package.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/package/tessaly_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then fail "no tessaly_*.deb built"; else
    contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sort)
    for path in ./usr/bin/tessaly ./usr/bin/tessaly-cli ./usr/bin/tessaly-modsim \
        ./usr/share/applications/tessaly.desktop ./usr/share/icons/hicolor/48x48/apps/tessaly.png \
        ./usr/share/man/man1/tessaly-cli.1 ./usr/share/man/man1/tessaly-modsim.1; do
        grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
    done
    grep -q '^\./usr/share/metainfo/.*\.metainfo\.xml$' <<<"$contents" || fail "the package lacks the metainfo"
    grep -q '^\./usr/local' <<<"$contents" && fail "the package installs under /usr/local"
    depends=$(dpkg-deb -f "$deb" Depends)
    for dependency in libc6 libqt6core6 libqt6widgets6 libcap2-bin; do
        grep -qw -- "$dependency" <<<"$depends" || fail "Depends lacks $dependency: $depends"
    done
    grep -q 'libgtest\|qt6-base-dev' <<<"$depends" && fail "Depends names a build package: $depends"
    dpkg-deb -e "$deb" "$work/control"
    [ -x "$work/control/postinst" ] || fail "the package has no executable postinst"
    grep -q 'setcap cap_net_bind_service,cap_net_raw+ep' "$work/control/postinst" ||
        fail "the postinst grants no capabilities"
    [ "$(dpkg-deb -f "$deb" Package)" = tessaly ] || fail "the package is not named tessaly"
fi

[ "$failures" -eq 0 ] && echo "install and package checks passed" || echo "$failures install checks failed"
[ "$failures" -eq 0 ]
