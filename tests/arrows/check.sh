#!/bin/sh
# Runs the include check on a fixture tree and compares what it says with the expected report:
# an empty one means the tree must pass, any other that it must fail saying exactly that.
# Usage: check.sh CHECKER TREE EXPECTED [FILE:INCLUDE ...]
set -u
checker=$1 tree=$2 expected=$3
shift 3
report=$(sh "$checker" "$tree" "$@" 2>&1)
status=$?
want=0
[ -s "$expected" ] && want=1
if [ "$status" -ne "$want" ] || [ "$report" != "$(cat "$expected")" ]; then
    echo "The check on $tree ended with $status (expected $want) and said:"
    echo "$report"
    echo "Expected:"
    cat "$expected"
    exit 1
fi
