#!/usr/bin/env bash
# Makes the test VM's image in the cache (see vm-common.sh), unless it is
# there already, and prints its folder on the last line of standard output.
#
#   1. debootstrap a minimal bookworm amd64 root from the mirror apt uses;
#   2. in a chroot: the i386 architecture, the kernel, wine32:i386, wine64;
#   3. the init script as /tovra-init, then an ext4 image made straight
#      from the folder (mke2fs -d: no loop mount);
#   4. one boot of the VM that makes the wine prefix inside the image.
# Needs root. About 6-7 minutes; the folder is about 3 GB (sparse 8 GB image).
# Environment: TOVRA_VM_MIRROR overrides the mirror.
set -euo pipefail
source "$(dirname "$0")/vm-common.sh"

image=$(vm_image_dir)
if [ -f "$image/ready" ]; then
    echo "$image"
    exit 0
fi

cache=$(vm_cache_root)
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9  # one build at a time; a second caller waits and then reuses it
if [ -f "$image/ready" ]; then
    echo "$image"
    exit 0
fi
vm_install_host_packages

guest_packages=(linux-image-amd64 wine32:i386 wine64 wine kmod iproute2)

mirror() {  # the Debian mirror of the host's apt sources
    [ -n "${TOVRA_VM_MIRROR:-}" ] && { echo "$TOVRA_VM_MIRROR"; return; }
    local url
    url=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk '/^deb[ \t]/ { for (i = 2; i <= NF; ++i) if ($i !~ /^\[/ && $i !~ /\]$/) { u = $i; s = $(i + 1); break }
                           if (s == "bookworm") { print u; exit } }
             /^URIs:/ { u = $2 } /^Suites:/ { for (i = 2; i <= NF; ++i) if ($i == "bookworm") { print u; exit } }' ||
        true)
    echo "${url:-http://deb.debian.org/debian}"
}

work="$cache/build-$$"
root="$work/root"
mounted=()
cleanup() {
    local m
    for ((m = ${#mounted[@]} - 1; m >= 0; --m)); do umount -l "${mounted[m]}" 2>/dev/null || true; done
    # Never delete through a mount that is still there (the host's /dev).
    if [ -d "$work" ] && ! findmnt -rn -o TARGET | grep -q "^$root"; then
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT
rm -rf --one-file-system "$work"
mkdir -p "$root"

t0=$(date +%s)
echo "vm: debootstrap bookworm from $(mirror)" >&2
debootstrap --variant=minbase --arch=amd64 bookworm "$root" "$(mirror)" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 30 "$work/debootstrap.log" >&2; exit 1; }
echo "vm: debootstrap done in $(($(date +%s) - t0)) s" >&2

for m in proc dev dev/pts; do
    case $m in
        proc) mount -t proc proc "$root/proc" ;;
        dev) mount --bind /dev "$root/dev" ;;
        dev/pts) mount --bind /dev/pts "$root/dev/pts" ;;
    esac
    mounted+=("$root/$m")
done
cat >"$root/usr/sbin/policy-rc.d" <<'EOF'
#!/bin/sh
exit 101
EOF
chmod +x "$root/usr/sbin/policy-rc.d"
t1=$(date +%s)
echo "vm: installing ${guest_packages[*]} in the chroot" >&2
# The maintainer scripts of the i386 packages cannot run on this kernel
# ("Exec format error"); they do nothing the VM needs.
if ! chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    sh -c "dpkg --add-architecture i386 && apt-get update -qq &&
           apt-get install -y -qq --no-install-recommends ${guest_packages[*]} && apt-get clean" \
    >"$work/apt.log" 2>&1; then
    tail -n 30 "$work/apt.log" >&2
    exit 1
fi
rm -f "$root/usr/sbin/policy-rc.d"
for ((m = ${#mounted[@]} - 1; m >= 0; --m)); do umount "${mounted[m]}"; done
mounted=()
echo "vm: packages installed in $(($(date +%s) - t1)) s" >&2

install -m 755 "$vm_here/guest-init.sh" "$root/tovra-init"
echo tovra-vm >"$root/etc/hostname"
rm -rf "$root/var/lib/apt/lists/"* "$root/var/cache/apt/"*.bin

out="$work/image"
mkdir -p "$out"
cp -L "$root/vmlinuz" "$out/vmlinuz" 2>/dev/null || cp "$(ls "$root"/boot/vmlinuz-* | tail -n 1)" "$out/vmlinuz"
cp -L "$root/initrd.img" "$out/initrd.img" 2>/dev/null || cp "$(ls "$root"/boot/initrd.img-* | tail -n 1)" "$out/initrd.img"
t2=$(date +%s)
mke2fs -q -t ext4 -d "$root" -L tovra-vm -F "$out/rootfs.ext4" 8G >/dev/null
echo "vm: ext4 image made in $(($(date +%s) - t2)) s" >&2
rm -rf --one-file-system "$root"

t3=$(date +%s)
echo "vm: first boot, making the wine prefix" >&2
vm_boot "$out" "$work/setup-console.log" 600 persistent setup - || true
status=$(vm_console_status "$work/setup-console.log")
if [ "$status" != 0 ]; then
    echo "vm: the set-up boot failed (status '${status}'); its console:" >&2
    tail -n 40 "$work/setup-console.log" >&2
    exit 1
fi
grep -a 'tovra-vm: prefix' "$work/setup-console.log" >&2 || true
echo "vm: set-up boot done in $(($(date +%s) - t3)) s" >&2

touch "$out/ready"
rm -rf --one-file-system "$image"
mv "$out" "$image"
# Images of other recipes are not used again.
for old in "$cache"/*/; do
    [ "${old%/}" = "$image" ] || [ "${old%/}" = "$work" ] || rm -rf --one-file-system "${old%/}"
done
echo "vm: image ready in $(($(date +%s) - t0)) s: $image" >&2
echo "$image"
