# bash completion for tovra: commands, their options, code pages, formats
# and file names.
_tovra() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    if [ "$COMP_CWORD" -eq 1 ]; then
        mapfile -t COMPREPLY < <(compgen -W "show json write check fmt table diff apply --help --version" -- "$cur")
        return
    fi
    case $prev in
        --encoding) mapfile -t COMPREPLY < <(compgen -W "cp1252 cp850 cp437 latin1" -- "$cur"); return ;;
        --format) mapfile -t COMPREPLY < <(compgen -W "csv jsonl" -- "$cur"); return ;;
        --tolerance | --relative | --glob) COMPREPLY=(); return ;;
        --dir) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
    esac
    local options="--help"
    case ${COMP_WORDS[1]} in
        show | json) options="--encoding --force --strict --glob -r --recursive --help" ;;
        write) options="--encoding --help" ;;
        check) options="-q --encoding --glob -r --recursive --help" ;;
        fmt) options="-i --in-place --force --glob -r --recursive --help" ;;
        table) options="--format --excel --host-view --progress --no-progress --encoding --force --strict --skip-bad --glob -r --recursive --help" ;;
        apply) options="-n --dry-run --dir --create --force --anywhere --overwrite --encoding --help" ;;
        diff) options="-q --brief --tolerance --relative --encoding --force --strict --skip-bad --glob -r --recursive --help" ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}
complete -o filenames -F _tovra tovra
