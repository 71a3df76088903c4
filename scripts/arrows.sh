#!/bin/sh
# Checks that the program's includes point the way its libraries may depend on one another:
#
#   core <- data, core <- toolkit, data and toolkit <- screens, data and toolkit <- billing,
#   data <- upkeep (keeping records safe), screens, billing, upkeep, data and toolkit <- shell <- app,
#   upkeep <- app
#
# and that no screen includes another: the files of a form (x.cpp and x.h beside x.ui) include
# neither another form's header nor its generated ui_*.h. Screens reach one another through the
# toolkit's registry; files that are not forms (the shell's wiring, the record screens' base)
# may name screens where the arrows allow.
#
# Inside data/, each database engine keeps to its own folder: only data/ includes data/engine/,
# and only data/engine/sqlite/ includes sqlite3.h or calls sqlite3_*, as only
# data/engine/postgres/ includes libpq-fe.h or calls libpq (PQ*).
#
# Usage: scripts/arrows.sh ROOT [FILE:INCLUDE ...]
# Prints each forbidden include as FILE:LINE and fails when there is one. A FILE:INCLUDE given
# is let through while it is on its way out; one that no longer occurs fails, so it goes too.
set -eu
export LC_ALL=C

root=$1
shift
cd "$root"

production=""
for folder in core data toolkit screens billing upkeep shell app assets; do
    [ -d "$folder" ] && production="$production $folder"
done
[ -n "$production" ] || { echo "arrows.sh: no production folder in $root" >&2; exit 2; }

forms=$(find $production -name '*.ui' | sed 's/\.ui$//' | sort)
sources=$(find $production \( -name '*.h' -o -name '*.cpp' \) | sort)
[ -n "$sources" ] || { echo "arrows.sh: no sources in $root" >&2; exit 2; }

# shellcheck disable=SC2086 # one word per file: the tree's names have no blanks
awk -v forms="$forms" -v allow="$*" '
BEGIN {
    # What each folder may include; the rest of our folders it may not.
    reach["core"] = "core"
    reach["data"] = "core data"
    reach["toolkit"] = "core toolkit"
    reach["screens"] = "core data toolkit screens assets"
    reach["billing"] = "core data toolkit billing"
    reach["upkeep"] = "core data upkeep"
    reach["shell"] = "core data toolkit screens billing upkeep shell assets"
    reach["app"] = "core data toolkit screens billing upkeep shell assets app"
    reach["assets"] = "assets"
    reach["tests"] = reach["bench"] = reach["fuzz"] = ""
    for (from in reach) {
        n = split(reach[from], targets, " ")
        for (i = 1; i <= n; ++i)
            may[from, targets[i]] = 1
    }
    n = split(forms, list, "\n")
    for (i = 1; i <= n; ++i)
        isForm[list[i]] = 1
    n = split(allow, list, " ")
    for (i = 1; i <= n; ++i)
        allowed[list[i]] = 1
}

FNR == 1 {
    folder = FILENAME
    sub(/\/.*/, "", folder)
    own = FILENAME
    sub(/\.[^.\/]*$/, "", own)
}

# Calls into the C interface of an engine, outside its folder.
!/^[ \t]*#/ && /(^|[^A-Za-z0-9_])(sqlite3_[a-z0-9_]+|PQ[a-z][A-Za-z]*)[ \t]*\(/ {
    match($0, /(sqlite3_[a-z0-9_]+|PQ[a-z][A-Za-z]*)[ \t]*\(/)
    call = substr($0, RSTART, RLENGTH)
    sub(/[ \t]*\($/, "", call)
    home = call ~ /^sqlite3_/ ? "data/engine/sqlite/" : "data/engine/postgres/"
    if (index(FILENAME, home) != 1) {
        printf "%s:%d: call to %s outside %s\n", FILENAME, FNR, call, home
        ++faults
    }
}

/^[ \t]*#[ \t]*include[ \t]*["<]/ {
    included = $0
    sub(/^[^"<]*["<]/, "", included)
    sub(/[">].*$/, "", included)
    why = ""
    if (included == "sqlite3.h" && index(FILENAME, "data/engine/sqlite/") != 1) {
        why = "only data/engine/sqlite/ includes it"
    } else if (included == "libpq-fe.h" && index(FILENAME, "data/engine/postgres/") != 1) {
        why = "only data/engine/postgres/ includes it"
    } else if (included ~ /^data\/engine\// && folder != "data") {
        why = "only data/ reaches its engines"
    } else if (included ~ /^ui_[^\/]*\.h$/) {
        form = folder "/" substr(included, 4, length(included) - 5)
        if (form != own)
            why = "only a form'\''s own files include its generated header"
    } else if (included ~ /\//) {
        to = included
        sub(/\/.*/, "", to)
        if (!(to in reach))
            next # not ours: <QtCore/qglobal.h>
        target = included
        sub(/\.h$/, "", target)
        if (!((folder, to) in may))
            why = folder "/ may not include " to "/"
        else if ((own in isForm) && (target in isForm) && target != own)
            why = "one screen includes another; reach it through the toolkit'\''s registry"
    }
    if (why == "")
        next
    key = FILENAME ":" included
    if (key in allowed) {
        used[key] = 1
        next
    }
    printf "%s:%d: forbidden include \"%s\": %s\n", FILENAME, FNR, included, why
    ++faults
}

END {
    for (key in allowed)
        if (!(key in used)) {
            printf "%s: let through, but no such forbidden include is left; drop it\n", key
            ++faults
        }
    if (faults) {
        printf "%d fault(s) against the arrows between the libraries\n", faults
        exit 1
    }
}
' $sources
