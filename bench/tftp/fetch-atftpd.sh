#!/usr/bin/env bash
# Unpacks Debian's atftpd into DIR (default build/bench/peers) without installing it: it
# conflicts with tftpd-hpa as a package, and the benchmark only needs its binary.
set -euo pipefail
dir=${1:-build/bench/peers}
[ -x "$dir/usr/sbin/atftpd" ] && exit 0
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download atftpd >/dev/null)
dpkg-deb -x "$work"/atftpd_*.deb "$dir"
echo "atftpd unpacked into $dir"
