#!/usr/bin/env bash
# The bash completion of tovra: commands, options, code pages, formats.
# Usage: completion_test.sh COMPLETION_FILE
set -u
source "${1:?usage: completion_test.sh COMPLETION_FILE}"
failed=0
expect() {  # expect "WORDS..." WANT
    read -r -a COMP_WORDS <<<"$1"
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _tovra
    if [ "${COMPREPLY[*]}" != "$2" ]; then
        echo "'$1': got '${COMPREPLY[*]}', want '$2'"
        failed=1
    fi
}
expect "tovra ta" table
expect "tovra table --format j" jsonl
expect "tovra show --encoding cp8" cp850
expect "tovra fmt --i" --in-place
expect "tovra check -" "-q --encoding --glob -r --recursive --help"
expect "tovra table --sk" --skip-bad
exit $failed
