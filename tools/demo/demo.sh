#!/usr/bin/env bash
# Starts Tessaly against a handful of simulated modules, without hardware and without touching
# the machine's own network: two private network namespaces joined by a veth pair, the PC side
# (192.168.77.1) running Tessaly, the module side running tessaly-modsim. Needs root (network
# namespaces, ports 67 and 69). Everything it made is removed when Tessaly closes or on Ctrl-C.
#
#   tools/demo/demo.sh [BUILD_DIR]                       (make demo)
#   tools/demo/demo.sh --screenshots DIR [BUILD_DIR]     (make screenshots)
#
# Tessaly opens on the current DISPLAY, or under xvfb-run when there is none. With --screenshots
# the README's screenshots are taken from the demo's windows under Xvfb instead, into DIR.
set -euo pipefail

shots=""
if [ "${1:-}" = --screenshots ]; then
    shots=$(realpath "${2:?--screenshots needs a folder}")
    shift 2
fi
build=$(realpath "${1:-build}")
tessaly="$build/app/tessaly"
modsim="$build/tools/modsim/tessaly-modsim"
[ -z "$shots" ] || tessaly="$build/tools/demo/tessaly-demo-screenshots"

if [ "$(id -u)" -ne 0 ]; then
    echo "make demo needs root: it creates network namespaces and serves DHCP and TFTP." >&2
    echo "Run: sudo -E make demo   (-E keeps DISPLAY and XAUTHORITY, so the window can open)" >&2
    exit 1
fi
for program in "$tessaly" "$modsim"; do
    [ -x "$program" ] || { echo "missing $program: build first (make build)" >&2; exit 1; }
done

tag="tessaly-demo-$$"
pc_ns="$tag-pc"
mod_ns="$tag-mod"
work=$(mktemp -d /tmp/tessaly-demo.XXXXXX)
pids=()

cleanup() {
    set +e
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    ip netns del "$pc_ns" 2>/dev/null
    ip netns del "$mod_ns" 2>/dev/null
    echo "Demo ended; logs and files were in $work (removed)."
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ip netns add "$pc_ns"
ip netns add "$mod_ns"
ip link add pc0 netns "$pc_ns" type veth peer name mod0 netns "$mod_ns"
ip -n "$pc_ns" link set lo up
ip -n "$mod_ns" link set lo up
ip -n "$pc_ns" addr add 192.168.77.1/24 dev pc0
ip -n "$mod_ns" addr add 192.168.77.2/24 dev mod0
ip -n "$pc_ns" link set pc0 up
ip -n "$mod_ns" link set mod0 up
# Each simulated module answers at its own address.
for i in 0 1 2 3 4; do ip -n "$mod_ns" addr add "192.168.77.$((100 + i))/24" dev mod0; done
# The DHCP server pings each address before handing it out.
ip netns exec "$pc_ns" sysctl -qw net.ipv4.ping_group_range="0 2147483647"

# A firmware image to serve; Tessaly's settings and lease file are kept in the work folder.
mkdir -p "$work/images" "$work/config/Tessaly"
head -c 393216 /dev/urandom > "$work/images/brevon-fw-2.4.bin"
printf '[Path]\nPath=/srv/firmware\n[File]\nFile=brevon-fw-2.4.bin\n' \
    > "$work/config/Tessaly/Main.ini"

# Five modules that answer a search and take the upgrade request (device mode) ...
module_options=(--count 5 --name "Brevon-%n" --mac 00-1A-2B-4C-10-01 --ip 192.168.77.100)
# (for a screenshot mid-transfer, one block is lost half-way and the transfer waits for it)
[ -z "$shots" ] || module_options+=(--lose-blocks 380)
ip netns exec "$mod_ns" "$modsim" "${module_options[@]}" > "$work/modules.log" 2>&1 &
pids+=($!)
# ... and one that boots from the network (DHCP and TFTP mode): it asks for an address every
# few seconds until Tessaly's DHCP server answers, then fetches its image.
ip netns exec "$mod_ns" "$modsim" --no-search --no-upgrade --boot --boot-interface mod0 \
    --mac 02-00-00-00-BE-EF --boot-forever > "$work/booting-module.log" 2>&1 &
pids+=($!)

# Tessaly sees the image folder as /srv/firmware, as on a technician's PC: a tmpfs over /srv in a
# mount namespace of its own, so the machine's /srv stays as it is.
run_in_pc=(ip netns exec "$pc_ns" unshare --mount --propagation private
    sh -c 'mount -t tmpfs demo /srv && mkdir /srv/firmware && mount --bind "$0" /srv/firmware &&
           exec "$@"' "$work/images"
    env XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state")
cd "$work"
if [ -n "$shots" ]; then
    mkdir -p "$shots"
    xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb "${run_in_pc[@]}" "$tessaly" "$shots"
    exit
fi

cat <<TEXT
Tessaly demo: PC side 192.168.77.1, modules 192.168.77.100-104 and one booting module.
 - In the host address dialog choose 192.168.77.1, then press Search.
 - Check one module and press Upgrade: device mode; Upgrade Firmware sends it the request.
 - Press Upgrade with no module checked: DHCP and TFTP mode serves the booting module.
Module output: $work/modules.log, $work/booting-module.log
TEXT

run_tessaly=("${run_in_pc[@]}" "$tessaly")
if [ -n "${DISPLAY:-}" ]; then
    "${run_tessaly[@]}" || true
else
    echo "(no DISPLAY: Tessaly runs under xvfb-run; nothing will be visible)"
    xvfb-run -a -s "-screen 0 1280x800x24" "${run_tessaly[@]}" || true
fi
echo "--- modules ---"; cat "$work/modules.log" "$work/booting-module.log" 2>/dev/null | tail -n 20
