# Shared by build_image.sh and run_vm_tests.sh (sourced, not run).
#
# The VM image: a Debian bookworm amd64 root file system with wine32 and
# wine64 and a ready wine prefix, as one ext4 image plus the kernel and
# initrd from its /boot. It is kept in
#   ${TOVRA_VM_CACHE:-${XDG_CACHE_HOME:-~/.cache}/tovra-vm}/KEY/
# where KEY is a hash of the files that make it, so a change of the recipe
# makes a new image and an unchanged recipe reuses the old one. Building it
# and booting it share what is in this file.

vm_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

vm_cache_root() {
    echo "${TOVRA_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tovra-vm}"
}

vm_key() {  # the files that decide what is in the image
    cat "$vm_here/build_image.sh" "$vm_here/guest-init.sh" | sha256sum | cut -c1-16
}

vm_image_dir() {
    echo "$(vm_cache_root)/$(vm_key)"
}

# vm_install_host_packages [PACKAGE...]: those missing, with apt-get; by
# default what making and booting the VM needs.
vm_install_host_packages() {
    local p missing=() wanted=("$@")
    [ $# -gt 0 ] || wanted=(debootstrap qemu-system-x86 e2fsprogs)
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "vm: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
        { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq &&
              DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }
}

# vm_boot IMAGE_DIR CONSOLE_LOG TIMEOUT_S MODE JOB OUT [DIR...]
#   MODE: snapshot (the image stays as it is) or persistent.
#   JOB and OUT go on the kernel command line (see guest-init.sh); each DIR
#   is shared over 9p and mounted at the same path inside.
# Returns qemu's status, 124 on a timeout.
vm_boot() {
    local image=$1 log=$2 timeout_s=$3 mode=$4 job=$5 out=$6
    shift 6
    # TCG: /dev/kvm may be there, but a KVM guest does not get past its
    # start here. Nehalem, not "max": with "max" every wine process faults
    # in iret under TCG.
    local args=(-accel tcg,thread=multi -smp 2 -m 4096 -cpu Nehalem
                -kernel "$image/vmlinuz" -initrd "$image/initrd.img"
                -drive "file=$image/rootfs.ext4,format=raw,if=virtio"
                -display none -no-reboot -nic none -serial "file:$log" -monitor none)
    [ "$mode" = snapshot ] && args+=(-snapshot)
    local append="root=/dev/vda rw console=ttyS0 quiet panic=-1 init=/tovra-init tovra.job=$job tovra.out=$out"
    local i=0 dir
    for dir in "$@"; do
        case $dir in *[[:space:]]*) echo "vm: a shared path must not hold white space: $dir"; return 2 ;; esac
        args+=(-virtfs "local,path=$dir,mount_tag=s$i,security_model=none")
        append+=" tovra.share=s$i:$dir"
        i=$((i + 1))
    done
    timeout --kill-after=10 "$timeout_s" qemu-system-x86_64 "${args[@]}" -append "$append" </dev/null
}

# The status the guest printed on its console, or nothing.
vm_console_status() {
    tr -d '\r' <"$1" | sed -n 's/.*tovra-vm: status \([0-9]*\)$/\1/p' | tail -n 1
}
