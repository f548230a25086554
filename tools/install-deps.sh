#!/usr/bin/env bash
# Installs the Debian 12 packages that one purpose needs, and nothing when they are all there:
#
#   tools/install-deps.sh build        compiling and running Tessaly (make run)
#   tools/install-deps.sh test         the tests' clients and checkers (make test), and QEMU with
#                                      the real boot loaders (U-Boot, iPXE) that fetch from us
#   tools/install-deps.sh unit         GoogleTest alone (make test-unit)
#   tools/install-deps.sh bench        the servers the benchmarks compare with (make bench);
#                                      atftpd conflicts with tftpd-hpa, so bench/tftp/fetch-atftpd.sh
#                                      unpacks it into the build tree instead
#   tools/install-deps.sh fuzz         clang and libFuzzer (make fuzz)
#   tools/install-deps.sh format       clang-format (make check-format, which .ci/run calls)
#   tools/install-deps.sh screenshots  Xvfb (make screenshots, make demo without a display)
#   tools/install-deps.sh package      what building the .deb needs (make package)
#   tools/install-deps.sh install      setcap (make install)
#
# No package may leave a service running or enabled, or change the machine's network: binary-only
# packages where Debian has them, a policy-rc.d that forbids starting services while apt runs,
# and every unit or init script that the install enabled is disabled (and stopped) again.
set -euo pipefail

declare -A groups=(
  [build]="build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev"
  [test]="ccache libgtest-dev libgmock-dev iproute2 util-linux nftables procps
          busybox tftp-hpa atftp curl isc-dhcp-client dhcpcd-base
          desktop-file-utils appstream man-db groff-base dpkg-dev file libcap2-bin lintian
          qemu-system-x86 u-boot-qemu ipxe-qemu"
  [bench]="iproute2 util-linux nftables tftp-hpa atftp curl busybox tftpd-hpa dnsmasq-base dpkg"
  [unit]="libgtest-dev libgmock-dev"
  [fuzz]="clang libclang-rt-14-dev"
  [format]="clang-format"
  [screenshots]="iproute2 xvfb xauth"
  [package]="dpkg-dev file"
  [install]="libcap2-bin"
)

[ $# -gt 0 ] || set -- build
wanted=()
for purpose in "$@"; do
  [ -n "${groups[$purpose]+x}" ] || { echo "unknown purpose: $purpose (${!groups[*]})" >&2; exit 2; }
  read -r -a list <<<"$(echo ${groups[$purpose]})"
  wanted+=("${list[@]}")
done

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
as_root() { "${sudo_cmd[@]}" "$@"; }

systemd_runs() { [ -d /run/systemd/system ]; }
enabled_units() {
  command -v systemctl >/dev/null || return 0
  systemctl list-unit-files --state=enabled --no-legend --no-pager 2>/dev/null | awk '{print $1}' | sort
}
sysv_starts() { ls /etc/rc[2-5].d/ 2>/dev/null | sed -n 's/^S[0-9]*//p' | sort -u; }

policy=/usr/sbin/policy-rc.d
policy_marker='tools/install-deps.sh: no service starts while it installs packages'
policy_backup=""
# A run killed during apt leaves its own policy behind (and maybe the machine's, set aside):
# put the machine's back first, so it is never mistaken for the machine's own.
if [ -e "$policy" ] && grep -qF "$policy_marker" "$policy"; then
  if [ -e "$policy.tessaly-saved" ]; then as_root mv -f "$policy.tessaly-saved" "$policy"; else as_root rm -f "$policy"; fi
fi
restore_policy() {
  if [ -n "$policy_backup" ]; then as_root mv -f "$policy_backup" "$policy"; else as_root rm -f "$policy"; fi
}
if [ -e "$policy" ]; then
  policy_backup="$policy.tessaly-saved"
  as_root mv -f "$policy" "$policy_backup"
fi
trap restore_policy EXIT
printf '#!/bin/sh\n# %s\nexit 101\n' "$policy_marker" |
  as_root tee "$policy" >/dev/null
as_root chmod 0755 "$policy"

units_before=$(enabled_units)
sysv_before=$(sysv_starts)

echo "Installing: ${missing[*]}"
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"

# Whatever the packages enabled or started anyway goes back to how it was.
for unit in $(comm -13 <(echo "$units_before") <(enabled_units)); do
  echo "Disabling $unit, which the install enabled"
  systemd_runs && as_root systemctl stop "$unit" || true
  as_root systemctl disable --quiet "$unit" || true
done
for script in $(comm -13 <(echo "$sysv_before") <(sysv_starts)); do
  echo "Disabling the init script $script, which the install enabled"
  if systemd_runs; then as_root systemctl stop "$script" || true; fi
  as_root update-rc.d "$script" disable >/dev/null 2>&1 || true
done
