#!/usr/bin/env bash
# Installs the program of a build into a folder of its own, with the build's install rules, and
# brings along the database that the program made when it still ran from the build.
#
# Usage: install-program.sh <build dir> <destination> [<old program folder>]
#   <build dir>           a configured and built build folder (scripts/start.sh: build/release)
#   <destination>         the folder that receives tomatoclock and update.so; the program keeps its
#                         database beside itself, so it is the folder of the user's history
#   <old program folder>  where the program ran before it was installed; <build dir>/bin unless given
#
# The program files are installed into a staging folder inside the destination and then renamed
# over the old ones: a copy of the program that still runs keeps its executable and its loaded
# update.so, and no half-written program file ever lies under the real names. Nothing else that
# lies in the destination is touched: not db.razezuzivu, its -journal or cookies.txt.
#
# A database in the old program folder is moved into the destination (with its -journal) when the
# destination has none yet. When both have one, neither is touched and the one in the destination
# stays in use; a message on stderr names both.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 <build dir> <destination> [<old program folder>]" >&2
    exit 2
fi
build=$1
dest=$2
old=${3:-$build/bin}
db=db.razezuzivu
journal=$db-journal

if [ ! -f "$build/cmake_install.cmake" ] || [ ! -f "$build/CMakeCache.txt" ]; then
    echo "$build is not a configured build folder" >&2
    exit 1
fi
# The folder under the install prefix that the build's rules put both files into.
subdir=$(sed -n 's/^TOMATO_INSTALL_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
subdir=${subdir:-.}
case $subdir in
    /*) echo "$build installs into the absolute folder $subdir; this script needs a relative TOMATO_INSTALL_DIR" >&2
        exit 1 ;;
esac

# New folders readable by the user alone, as the program makes its own (the cookie file's).
(umask 077 && mkdir -p -- "$dest")

stage=""
cleanup() {
    if [ -n "$stage" ]; then rm -rf -- "$stage"; fi
}
# bash runs it also when a signal (Ctrl+C, a logout) ends the script.
trap cleanup EXIT
# Inside the destination: the renames below then stay on one file system.
stage=$(mktemp -d "$dest/.install-XXXXXX")

cmake --install "$build" --prefix "$stage" >/dev/null
for file in tomatoclock update.so; do
    if [ ! -f "$stage/$subdir/$file" ]; then
        echo "the install of $build gave no $file" >&2
        exit 1
    fi
done
# rename(2) each: the old file lives on, nameless, for as long as a process has it open or mapped.
mv -fT -- "$stage/$subdir/update.so" "$dest/update.so"
mv -fT -- "$stage/$subdir/tomatoclock" "$dest/tomatoclock"
echo "program installed in $dest"

# The database of a program that ran from the build's bin/ folder, as before it was installed.
if [ -f "$old/$db" ]; then
    present=()
    for file in "$dest/$db" "$dest/$journal"; do
        if [ -e "$file" ] || [ -L "$file" ]; then present+=("$file"); fi
    done
    if [ ${#present[@]} -gt 0 ]; then
        # A journal lying there alone would be taken for the moved database's, so it counts too.
        {
            echo "The database $old/$db of an earlier build was not moved into $dest, which already holds:"
            printf '  %s\n' "${present[@]}"
            echo "Neither was touched; the program goes on with the database in $dest."
        } >&2
    else
        # Copied into the staging folder first (another file system may lie between the two
        # folders), then renamed in, the database before its journal: until the originals are
        # removed at the end, a stop at any point leaves them complete where they were.
        cp --preserve=mode,timestamps -- "$old/$db" "$stage/$db"
        with_journal=""
        if [ -e "$old/$journal" ]; then
            cp --preserve=mode,timestamps -- "$old/$journal" "$stage/$journal"
            with_journal=yes
        fi
        mv -T -- "$stage/$db" "$dest/$db"
        if [ -n "$with_journal" ]; then
            mv -T -- "$stage/$journal" "$dest/$journal"
            rm -f -- "$old/$journal"
        fi
        rm -f -- "$old/$db"
        echo "moved the database $old/$db${with_journal:+ and its journal} into $dest"
    fi
fi
