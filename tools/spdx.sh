#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# spdx.sh: the licence line at the top of every source file.
#
#   tools/spdx.sh [FILE...]           adds the line to each source file that lacks it
#   tools/spdx.sh --check [FILE...]   lists the source files that lack it; exits 1 if any
#
# Without FILEs: every file git knows in this repository, tracked or new but not ignored (or,
# outside a git checkout, every file but those in .git and the build* folders). The line
# is "SPDX-License-Identifier: GPL-3.0-or-later" in the file's own comment form:
#   // ...      C++ (.cpp .cc .h .hpp, and the .h.in / .cpp.in templates)
#   # ...       CMake (CMakeLists.txt, .cmake), shell (.sh), Python (.py), makefiles, and
#               any other file that starts with a #! line (after which the line goes)
#   .\" ...     manual pages (.1 to .9)
# Other files (games, positions, fuzzing corpus and dictionaries, Markdown, the licence
# and copyright texts) carry no line. A file counts as done when any SPDX identifier
# stands in its first five lines, so running the script again changes nothing.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
identifier="SPDX-License-Identifier: GPL-3.0-or-later"
check=0
if [ "$1" = "--check" ]; then
    check=1
    shift
fi

# Whether a file starts with a #! line. Shell builtins only, here and below: the check runs
# over every file of the repository in the test suite.
starts_with_hash_bang() {
    first=
    IFS= read -r first < "$1" || true
    case $first in '#!'*) return 0 ;; esac
    return 1
}

# Sets comment to the comment opener of a source file, or to nothing for a file that
# carries no line
comment_of() {
    comment=
    case $1 in
        *.cpp | *.cc | *.h | *.hpp | *.h.in | *.cpp.in) comment="//" ;;
        CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh | *.py) comment="#" ;;
        makefile | */makefile | Makefile | */Makefile | GNUmakefile | */GNUmakefile) comment="#" ;;
        *.[1-9]) comment='.\"' ;;
        *) if starts_with_hash_bang "$1"; then comment="#"; fi ;;
    esac
}

# Whether an SPDX identifier stands in the first five lines
has_identifier() {
    count=0
    text=
    while [ $count -lt 5 ] && { IFS= read -r text || [ -n "$text" ]; }; do
        case $text in *SPDX-License-Identifier:*) return 0 ;; esac
        count=$((count + 1))
    done < "$1"
    return 1
}

list_files() {
    if [ $# -gt 0 ]; then
        printf '%s\n' "$@"
    elif git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$root" ls-files --cached --others --exclude-standard | sed "s|^|$root/|"
    else
        find "$root" \( -path "$root/.git" -o -path "$root/build*" \) -prune -o -type f -print
    fi
}

missing=0
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
list_files "$@" | sort | while IFS= read -r file; do
    [ -f "$file" ] || continue  # a file deleted but not yet committed
    comment_of "$file"
    [ -n "$comment" ] || continue
    has_identifier "$file" && continue
    name=${file#"$root"/}
    if [ $check = 1 ]; then
        echo "$name"
        continue
    fi
    # After a #! line, else first; written back in place, so the file keeps its mode
    if starts_with_hash_bang "$file"; then
        { head -n 1 "$file"; echo "$comment $identifier"; tail -n +2 "$file"; } > "$tmp"
    else
        { echo "$comment $identifier"; cat "$file"; } > "$tmp"
    fi
    cat "$tmp" > "$file"
    echo "added: $name"
done > "$tmp.list"
cat "$tmp.list"
if [ $check = 1 ] && [ -s "$tmp.list" ]; then
    echo "$(wc -l < "$tmp.list") source files lack the line '$identifier': tools/spdx.sh adds it" >&2
    missing=1
fi
rm -f "$tmp.list"
exit $missing
