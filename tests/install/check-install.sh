#!/usr/bin/env bash
# Installs the build into a staging folder as `make install DESTDIR=...` does and checks what
# lands there: the programs, of which only the socket helper carries capabilities (root:tessaly,
# 0750), the desktop entry, the icon, the AppStream entry, the manual pages and Main.ini's
# defaults; then builds the two Debian packages, checks their contents, dependencies and
# maintainer scripts, runs lintian on them, and installs and purges them.
#   check-install.sh BUILD_DIR
# As root it makes the group tessaly for the staged helper where the machine has none, and
# removes it again at the end; the packages are installed only where no tessaly package is.
set -uo pipefail
build=$(realpath "$1")
work=$(mktemp -d /tmp/tessaly-install-test.XXXXXX)
made_group=""
installed=""
cleanup() {
    [ -n "$installed" ] && apt-get purge -y -qq -o DPkg::Lock::Timeout=300 tessaly tessaly-modsim >/dev/null 2>&1
    [ -n "$made_group" ] && groupdel tessaly
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" >"$work/out" 2>&1 || { fail "$what"; cat "$work/out"; }; }
root=$([ "$(id -u)" -eq 0 ] && echo yes)

if [ -n "$root" ] && ! getent group tessaly >/dev/null; then
    groupadd --system tessaly && made_group=yes
fi

# Of the files listed on standard input, only the helper (under the prefix) carries
# capabilities, the two it needs, and only the group tessaly may run it.
check_capabilities() {
    local helper=$1/usr/libexec/tessaly/tessaly-sockets
    local granted
    granted=$(xargs -r -d '\n' getcap 2>/dev/null | grep -v "^$helper " || true)
    [ -z "$granted" ] || fail "more than the helper carries capabilities: $granted"
    [ -z "$root" ] && return
    [ "$(stat -c '%a %U:%G' "$helper")" = "750 root:tessaly" ] ||
        fail "$helper is $(stat -c '%a %U:%G' "$helper"), not 750 root:tessaly"
    grep -q "cap_net_bind_service,cap_net_raw=ep" <<<"$(getcap "$helper")" ||
        fail "$helper has not its two capabilities: $(getcap "$helper")"
}

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install"; }
share=$stage/usr/share

for program in tessaly tessaly-cli tessaly-modsim; do
    [ -x "$stage/usr/bin/$program" ] || fail "usr/bin/$program is missing or not executable"
done
find "$stage" -type f | check_capabilities "$stage"
# Nothing else: no test program, no build-tree path.
extra=$(ls "$stage/usr/bin" | grep -vxE 'tessaly|tessaly-cli|tessaly-modsim')
[ -z "$extra" ] || fail "unexpected programs installed: $extra"
[ "$(ls "$stage/usr/libexec/tessaly")" = tessaly-sockets ] || fail "usr/libexec/tessaly holds $(ls "$stage/usr/libexec/tessaly")"
# The helper links the C and C++ runtimes and nothing of Qt.
libraries=$(objdump -p "$stage/usr/libexec/tessaly/tessaly-sockets" | sed -n 's/ *NEEDED *//p' | sort | tr '\n' ' ')
[ "$libraries" = "libc.so.6 libgcc_s.so.1 libstdc++.so.6 " ] || fail "the helper links $libraries"
for program in usr/bin/tessaly usr/bin/tessaly-cli usr/libexec/tessaly/tessaly-sockets; do
    readelf -S "$stage/$program" | grep -q '\.comment' && fail "$program keeps its .comment section"
done
grep -q '^\[File\]' "$stage/etc/xdg/Tessaly/Main.ini" 2>/dev/null || fail "no etc/xdg/Tessaly/Main.ini"

desktop=$share/applications/org.tessaly.tessaly.desktop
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
    [ "$(basename "$metainfo" .metainfo.xml).desktop" = "$(basename "$desktop")" ] ||
        fail "the desktop entry is not named after the AppStream id"
    grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
        fail "the metainfo does not launch $(basename "$desktop")"
    grep -q "SPDX-License-Identifier" "$metainfo" || fail "the metainfo has no SPDX header"
    grep -q "<project_license>Apache-2.0</project_license>" "$metainfo" || fail "the metainfo's licence is not Apache-2.0"
    [ "$(grep -c '<screenshot' "$metainfo")" -ge 1 ] || fail "the metainfo has no screenshot"
    for shot in $(sed -n 's#.*<image>.*/screenshots/\(.*\)</image>.*#\1#p' "$metainfo"); do
        [ -f "$(dirname "$0")/../../docs/screenshots/$shot" ] || fail "screenshot $shot is not in docs/screenshots"
    done
fi

for page in tessaly tessaly-cli tessaly-modsim; do
    man=$share/man/man1/$page.1.gz
    if [ ! -f "$man" ]; then fail "$man is missing"; continue; fi
    warnings=$(zcat "$man" | LC_ALL=C.UTF-8 groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || fail "groff warns about $page.1: $warnings"
    grep -q "\"$page - " <<<"$(lexgrog "$man")" || fail "lexgrog finds no NAME line in $page.1"
    grep -q "^SYNOPSIS" <<<"$(MANWIDTH=80 man -l "$man" 2>/dev/null)" || fail "man -l does not render $page.1"
done
# Every option that --help names is in the page.
options_of() { "$build/tools/$1" "${@:2}" --help 2>&1 | grep -oE -- '--[a-z][a-z-]+' | sort -u; }
check_options() {
    local page=$1 text
    text=$(zcat "$share/man/man1/$page.1.gz" | sed 's/\\-/-/g')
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

# The Debian packages: tessaly, and the simulator apart.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack"; }
deb=$work/package/tessaly_1.5_amd64.deb
modsim_deb=$work/package/tessaly-modsim_1.5_amd64.deb
if [ ! -f "$deb" ] || [ ! -f "$modsim_deb" ]; then fail "not both packages built: $(ls "$work/package")"; else
    contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sort)
    for path in ./usr/bin/tessaly ./usr/bin/tessaly-cli ./usr/libexec/tessaly/tessaly-sockets \
        ./usr/share/applications/org.tessaly.tessaly.desktop ./usr/share/icons/hicolor/48x48/apps/tessaly.png \
        ./usr/share/man/man1/tessaly.1.gz ./usr/share/man/man1/tessaly-cli.1.gz \
        ./usr/share/bash-completion/completions/tessaly-cli \
        ./usr/share/doc/tessaly/copyright ./usr/share/doc/tessaly/changelog.gz ./etc/xdg/Tessaly/Main.ini; do
        grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
    done
    grep -q '^\./usr/share/metainfo/.*\.metainfo\.xml$' <<<"$contents" || fail "the package lacks the metainfo"
    grep -q 'modsim\|^\./usr/local\|_CPack_Packages' <<<"$contents" && fail "the package holds what is not its own"
    modsim_contents=$(dpkg-deb -c "$modsim_deb" | awk '{print $6}')
    for path in ./usr/bin/tessaly-modsim ./usr/share/man/man1/tessaly-modsim.1.gz ./usr/share/doc/tessaly-modsim/copyright \
        ./usr/share/bash-completion/completions/tessaly-modsim; do
        grep -qx -- "$path" <<<"$modsim_contents" || fail "tessaly-modsim lacks $path"
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    for dependency in libc6 libqt6core6 libqt6widgets6 libcap2-bin adduser; do
        grep -qw -- "$dependency" <<<"$depends" || fail "Depends lacks $dependency: $depends"
    done
    grep -q 'libgtest\|qt6-base-dev' <<<"$depends" && fail "Depends names a build package: $depends"
    dpkg-deb -e "$deb" "$work/control"
    [ -x "$work/control/postinst" ] || fail "the package has no executable postinst"
    grep -q 'setcap cap_net_bind_service,cap_net_raw+ep "$helper"' "$work/control/postinst" ||
        fail "the postinst does not grant the helper its capabilities"
    # A group tessaly that is not a system group already exists: addgroup --system refuses it,
    # and the postinst (set -e) must not fail on that. Run with stand-ins, changing nothing.
    mkdir -p "$work/stand-ins"
    for command in getent dpkg-statoverride setcap; do
        printf '#!/bin/sh\nexit 0\n' >"$work/stand-ins/$command"
    done
    printf '#!/bin/sh\necho "addgroup: The group tessaly already exists and is not a system group." >&2\nexit 1\n' \
        >"$work/stand-ins/addgroup"
    chmod +x "$work/stand-ins"/*
    PATH="$work/stand-ins:$PATH" sh "$work/control/postinst" configure >"$work/postinst.out" 2>&1 ||
        { cat "$work/postinst.out"; fail "the postinst fails where a non-system group tessaly exists"; }
    grep -qx '/etc/xdg/Tessaly/Main.ini' "$work/control/conffiles" || fail "Main.ini is not a conffile"

    if command -v lintian >/dev/null; then
        lintian --fail-on error "$deb" "$modsim_deb" >"$work/lintian" 2>&1 || fail "lintian finds errors"
        grep -E '^[EW]: ' "$work/lintian" && fail "lintian reports errors or warnings"
    else
        fail "lintian is not installed (tools/install-deps.sh test)"
    fi

    # Installed for real, where no tessaly package is, and purged again.
    if [ -n "$root" ] && ! dpkg-query -W tessaly tessaly-modsim >/dev/null 2>&1; then
        installed=yes
        apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" "$modsim_deb" \
            >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "the packages do not install"; }
        dpkg -L tessaly tessaly-modsim | check_capabilities ""
        getent group tessaly >/dev/null || fail "the postinst made no group tessaly"
        # The installed programs serve through the helper for the group alone, in a namespace
        # of this test's own.
        image=$work/fw.bin
        head -c 1000 /dev/zero >"$image" && chmod 0644 "$image" && chmod 0755 "$work"
        serve_as() {
            unshare -n sh -c 'ip link set lo up && exec "$@"' sh timeout 3 setpriv --reuid=65534 \
                --regid=65534 "$@" env HOME="$work" tessaly-cli serve --host 127.0.0.1 --image "$image" 2>&1
        }
        out=$(serve_as --groups="$(getent group tessaly | cut -d: -f3)")
        grep -q "TFTP server @ 127.0.0.1 is running on UDP port 69 successfully." <<<"$out" ||
            fail "a member of the group tessaly cannot serve: $out"
        out=$(serve_as --clear-groups)
        grep -q "add yourself to the group tessaly: sudo usermod -aG tessaly \$USER, then log in again" <<<"$out" ||
            fail "a user outside the group is not told how to join it: $out"
        apt-get purge -y -qq -o DPkg::Lock::Timeout=300 tessaly tessaly-modsim >"$work/apt.log" 2>&1 ||
            { cat "$work/apt.log"; fail "the packages do not purge"; }
        installed=""
        dpkg-statoverride --list /usr/libexec/tessaly/tessaly-sockets >/dev/null &&
            fail "the purge leaves the helper's statoverride"
        [ -e /usr/libexec/tessaly ] && fail "the purge leaves /usr/libexec/tessaly"
    fi
fi

[ "$failures" -eq 0 ] && echo "install and package checks passed" || echo "$failures install checks failed"
[ "$failures" -eq 0 ]
