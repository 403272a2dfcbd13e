#!/usr/bin/env bash
# Installs the Debian packages that are missing, for test.sh and demo.sh.
#   scripts/install-packages.sh PACKAGE...
# Runs apt-get (as root) only when a package is not installed yet.
set -uo pipefail
missing=()
for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "== installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! { apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null; }; then
    echo "apt-get install failed"
    exit 1
fi
