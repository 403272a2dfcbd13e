#!/bin/sh
# PID 1 of the test VM (installed in the image as /tovra-init).
#
# Kernel command line:
#   tovra.share=TAG:PATH   mount the 9p share TAG at PATH (repeatable)
#   tovra.job=setup        make the wine prefix in the image, then power off
#   tovra.job=SCRIPT       run SCRIPT (on a share) with sh, then power off
#   tovra.out=DIR          where the job's output (job.log) and exit status
#                          (status) go; a folder on a share
# The status is also printed on the console as "tovra-vm: status N", so the
# host sees it even when the share could not be written.
PATH=/usr/lib/wine:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
HOME=/root
LANG=C.UTF-8
WINEPREFIX=/root/.wine
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export PATH HOME LANG WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

say() { echo "tovra-vm: $*" >/dev/console 2>/dev/null || echo "tovra-vm: $*"; }

poweroff_now() {
    sync
    echo o >/proc/sysrq-trigger
    sleep 30
}

# The initramfs hands over /proc, /sys and /dev already mounted.
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sysfs /sys
mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mountpoint -q /dev/pts || mount -t devpts devpts /dev/pts
mountpoint -q /dev/shm || mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /tmp
mount -o remount,rw /
hostname tovra-vm 2>/dev/null
ip link set lo up 2>/dev/null

job=
out=
shares=
for word in $(cat /proc/cmdline); do
    case $word in
        tovra.job=*) job=${word#tovra.job=} ;;
        tovra.out=*) out=${word#tovra.out=} ;;
        tovra.share=*) shares="$shares ${word#tovra.share=}" ;;
    esac
done

if [ -n "$shares" ]; then
    modprobe 9pnet_virtio && modprobe 9p || say "cannot load the 9p modules"
fi
for share in $shares; do
    tag=${share%%:*}
    dir=${share#*:}
    mkdir -p "$dir"
    mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=none "$tag" "$dir" ||
        say "cannot mount share $tag at $dir"
done

if [ "$job" = setup ]; then
    # The prefix once for all runs: with the null graphics driver a message
    # box is a window without a display, which a host can still find and close.
    rm -rf "$WINEPREFIX"
    start=$(date +%s)
    wine64 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
    status=$?
    wineserver64 -w
    # A 32-bit program once, so the 32-bit side of the prefix is complete too.
    [ $status -eq 0 ] && { wine cmd /c exit 7; [ $? -eq 7 ] || status=1; }
    wineserver64 -w
    [ $status -eq 0 ] && touch "$WINEPREFIX/.tovra-ready"
    say "prefix made in $(($(date +%s) - start)) s"
    say "status $status"
    poweroff_now
fi

if [ -z "$job" ] || [ -z "$out" ]; then
    say "no job given"
    say "status 2"
    poweroff_now
fi

mkdir -p "$out"
say "running $job"
sh "$job" >"$out/job.log" 2>&1
status=$?
wineserver64 -k 2>/dev/null
echo "$status" >"$out/status"
sync
say "status $status"
poweroff_now
