#!/usr/bin/env bash
# The layer check: fails when a source file includes a header of a folder its layer may not
# use. Test files (*_test.cpp, testing/, tests/) may include any layer; nothing else may include
# testing/. Run from anywhere; prints each wrong include as file:line and exits 1.
set -euo pipefail -o noglob  # the rules' patterns are not file names
cd "$(dirname "$0")/.."

# folder of the including file | folders whose headers it may include (besides its own).
# A name ending in /* stands for the folder and every folder below it.
read -r -d '' RULES <<'TABLE' || true
protocol        |
platform        |
platform/dos    | platform
platform/sim    | platform
platform/posix  | platform platform/sim
kxsim           | protocol platform platform/sim
tarvterm/*      | tarvterm/* protocol platform/*
terminal        | platform/*
utils/common    | platform/dos
utils/*         | utils/common platform/dos
TABLE

# Files that may also include kxsim/: the programs' mains, which hand the simulated
# controller to the port router.
KXSIM_MAINS="tarvterm/main.cpp terminal/terminal_main.cpp"

matches() {  # matches FOLDER PATTERN
    local folder=$1 pattern=$2
    [[ $pattern == "*" ]] && return 0
    if [[ $pattern == */\* ]]; then
        local base=${pattern%/\*}
        [[ $folder == "$base" || $folder == "$base"/* ]]
    else
        [[ $folder == "$pattern" ]]
    fi
}

RULE_NAMES=() RULE_USES=()
while IFS='|' read -r name uses; do
    RULE_NAMES+=("$(echo $name)") RULE_USES+=("$(echo $uses)")
done <<<"$RULES"

allowed_for() {  # prints FOLDER and its allowed patterns; fails when no rule names it
    local i
    for i in "${!RULE_NAMES[@]}"; do
        if matches "$1" "${RULE_NAMES[$i]}"; then
            echo "$1 ${RULE_USES[$i]}"
            return 0
        fi
    done
    return 1
}

is_test_file() {
    [[ $1 == *_test.cpp || $1 == testing/* || $1 == tests/* ]]
}

failures=0
while IFS= read -r file; do
    is_test_file "$file" && continue
    folder=$(dirname "$file")
    if ! allowed=$(allowed_for "$folder"); then
        echo "$file: its folder has no layer rule in cmake/check_layers.sh"
        failures=$((failures + 1))
        continue
    fi
    while IFS=: read -r line include; do
        header=$(sed -E 's/^#include "([^"]*)".*/\1/' <<<"$include")
        [[ $header == */* ]] || continue  # a header beside the file, in its own folder
        target=$(dirname "$header")
        ok=0
        [[ $target == kxsim && " $KXSIM_MAINS " == *" $file "* ]] && ok=1
        if [[ $target != testing && $target != testing/* ]]; then
            for pattern in $allowed; do
                if matches "$target" "$pattern"; then ok=1; break; fi
            done
        fi
        if ((ok == 0)); then
            echo "$file:$line: includes $header, but $folder may use only: $allowed"
            failures=$((failures + 1))
        fi
    done < <(grep -n '^#include "' "$file" || true)
done < <(find protocol platform kxsim tarvterm terminal utils testing tests \
              -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)

if ((failures > 0)); then
    echo "layer check: $failures wrong include(s)"
    exit 1
fi
echo "layer check: every include keeps to its layer"
