#!/usr/bin/env bash
# The install step of scripts/start.sh: scripts/install-program.sh on the program files of the
# build that CTest runs in. Usage: install_program_test.sh <install-program.sh> <build dir>
#
# The build's own bin/ folder is never handed to the script as the old program folder, where it
# would move a developer's database away: every case names an old folder in its temporary directory.
#
# 1. A first install into a fresh home: the folder holds the two program files as built, and the
#    program started from there makes its database there. A tomato is recorded into it.
# 2. A clean rebuild and a second install while that program runs: the build's bin/ folder is gone
#    (rm -rf build) and the installed files differ from the build's. The program files are
#    replaced by new files, while the running program and an open descriptor still read the old
#    ones; the database with its tomato, a journal and cookies.txt keep their bytes and inodes.
# 3. A database that an earlier build left in its bin/ folder: moved with its journal when the
#    destination has none, left where it is beside the destination's (which a message names with
#    it) when the destination has one.
# 4. An install that fails or is stopped: a non-zero exit, the destination as it was, no staging
#    folder left, the old database not moved.
set -uo pipefail

install=$1
build=$2

work=$(mktemp -d)
source "$(dirname "$0")/../private_home.sh"
private_home "$work"
pid=""
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT

# The installed program runs headless. In a sanitizer build, leaks of Qt's libraries at exit would
# replace the exit code checked below.
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

for tool in cmake sqlite3 setsid; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

fail() {
    echo "FAIL: $*" >&2
    for log in out err program; do
        if [ -s "$work/$log.log" ]; then echo "--- $log.log" >&2; cat "$work/$log.log" >&2; fi
    done
    exit 1
}

# The names in a folder, hidden ones included, on one line.
names() { LC_ALL=C ls -A "$1" | tr '\n' ' '; }
inode() { stat -c %i "$1"; }

# Runs the script; its output goes to out.log and err.log, its exit code into $code.
run_install() {
    bash "$install" "$@" >"$work/out.log" 2>"$work/err.log"
    code=$?
}

# Polls the command every 0.1 s for up to $1 seconds.
wait_until() {
    local seconds=$1 i
    shift
    for i in $(seq $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Starts the program in folder $1 from another directory; sets $pid. Waits until its first
# activation has loaded the update.so beside it: then it is fully up, its database open.
start_program() {
    local folder=$1
    (cd / && exec "$folder/tomatoclock") >"$work/program.log" 2>&1 &
    pid=$!
    wait_until 30 grep -qF "$folder/update.so" "/proc/$pid/maps" ||
        fail "the program in $folder did not start and load its update.so"
}

# Ends the program as a logout does (SIGTERM) and expects exit code 0.
stop_program() {
    kill -TERM "$pid"
    wait_until 20 eval '! kill -0 "$pid" 2>/dev/null' || fail "the program did not end after SIGTERM"
    wait "$pid"
    local status=$?
    pid=""
    [ "$status" = 0 ] || fail "the program ended with exit code $status after SIGTERM, expected 0"
}

# The good tomatoes of the database $1 as "year-month-day" lines, read without locks and without
# looking at a journal beside it, so that the reading itself changes nothing.
good_tomatoes() {
    sqlite3 -readonly "file:$1?immutable=1" \
        "SELECT year || '-' || month || '-' || day FROM tomato WHERE state = 1 ORDER BY id"
}

built_program=$build/bin/tomatoclock
built_library=$build/bin/update.so
[ -f "$built_program" ] && [ -f "$built_library" ] || fail "no tomatoclock and update.so in $build/bin"
dest=$XDG_DATA_HOME/tomatoclock

echo "== first install into a fresh home"
run_install "$build" "$dest" "$work/build/bin"
[ "$code" = 0 ] || fail "exit code $code"
[ "$(names "$dest")" = "tomatoclock update.so " ] || fail "the folder holds: $(names "$dest")"
cmp -s "$built_program" "$dest/tomatoclock" || fail "the installed tomatoclock is not the built one"
cmp -s "$built_library" "$dest/update.so" || fail "the installed update.so is not the built one"
[ -x "$dest/tomatoclock" ] || fail "the installed tomatoclock cannot be run"
[ "$(stat -c %a "$dest")" = 700 ] || fail "the new folder is readable by others: $(stat -c %a "$dest")"
start_program "$dest"
[ -f "$dest/db.razezuzivu" ] || fail "the program made no database beside itself"
stop_program
# A good tomato as the program records one: the row and the counter.
sqlite3 "$dest/db.razezuzivu" \
    "INSERT INTO tomato(classname, title, year, month, day, created, state) VALUES('', '', 2024, 5, 6, 45418.4, 1);
     UPDATE info SET value = value + 1 WHERE subject = 'goodtomato';" || fail "the tomato could not be recorded"
[ "$(good_tomatoes "$dest/db.razezuzivu")" = 2024-5-6 ] || fail "the recorded tomato cannot be read back"
cp "$dest/db.razezuzivu" "$work/recorded.db"
echo "installed, the program made its database there, a tomato recorded"

echo "== clean rebuild, second install while the program runs"
# Installed files that differ from the build's, as an older build's do (trailing bytes leave an
# ELF file usable).
printf 'older build' >>"$dest/tomatoclock"
printf 'older build' >>"$dest/update.so"
cp "$dest/tomatoclock" "$work/old-tomatoclock"
cp "$dest/update.so" "$work/old-update.so"
old_program_inode=$(inode "$dest/tomatoclock")
old_library_inode=$(inode "$dest/update.so")
start_program "$dest"
exec 8<"$dest/update.so"
# A journal whose first byte is zero is no hot journal to SQLite: the running program leaves it be.
printf '\0journal' >"$dest/db.razezuzivu-journal"
printf '# Netscape HTTP Cookie File\nupdate.example.org\tFALSE\t/\tFALSE\t0\tsid\t42\n' >"$dest/cookies.txt"
chmod 600 "$dest/cookies.txt"
mkdir "$work/before"
for file in db.razezuzivu db.razezuzivu-journal cookies.txt; do
    cp -p "$dest/$file" "$work/before/$file"
    inode "$dest/$file" >"$work/before/$file.inode"
done
# rm -rf build took the build's bin/ folder with it.
run_install "$build" "$dest" "$work/build/bin"
[ "$code" = 0 ] || fail "exit code $code"
[ "$(names "$dest")" = "cookies.txt db.razezuzivu db.razezuzivu-journal tomatoclock update.so " ] ||
    fail "the folder holds: $(names "$dest")"
cmp -s "$built_program" "$dest/tomatoclock" || fail "tomatoclock was not replaced by the built one"
cmp -s "$built_library" "$dest/update.so" || fail "update.so was not replaced by the built one"
[ "$(inode "$dest/tomatoclock")" != "$old_program_inode" ] || fail "tomatoclock was written in place"
[ "$(inode "$dest/update.so")" != "$old_library_inode" ] || fail "update.so was written in place"
for file in db.razezuzivu db.razezuzivu-journal cookies.txt; do
    cmp -s "$work/before/$file" "$dest/$file" || fail "$file changed"
    [ "$(inode "$dest/$file")" = "$(cat "$work/before/$file.inode")" ] || fail "$file was replaced"
done
[ "$(stat -c %a "$dest/cookies.txt")" = 600 ] || fail "cookies.txt lost its mode"
[ "$(good_tomatoes "$dest/db.razezuzivu")" = 2024-5-6 ] || fail "the recorded tomato is gone"
kill -0 "$pid" 2>/dev/null || fail "the running program ended during the install"
cmp -s "/proc/$pid/exe" "$work/old-tomatoclock" || fail "the running program's executable changed"
grep -qF "$dest/update.so (deleted)" "/proc/$pid/maps" || fail "the running program does not map the old update.so"
cmp -s /dev/fd/8 "$work/old-update.so" || fail "the old update.so changed under an open descriptor"
exec 8<&-
rm "$dest/db.razezuzivu-journal"  # the stand-in, before the program writes at its end
stop_program
echo "program files replaced by new ones, the running program kept the old ones, the data untouched"

echo "== database of an earlier build"
# A different database for the destination's own.
sqlite3 "$work/other.db" "CREATE TABLE tomato(id INTEGER PRIMARY KEY); INSERT INTO tomato DEFAULT VALUES;" ||
    fail "the other database could not be made"
# Each case: what the old program folder holds, what the destination holds, whether the old
# database moves and whether the message naming both is expected.
while read -r name old_files dest_files moves message; do
    echo "-- $name"
    old=$work/$name/build/release/bin
    there=$work/$name/tomatoclock
    mkdir -p "$old" "$there"
    [[ $old_files == *db* ]] && cp "$work/recorded.db" "$old/db.razezuzivu"
    [[ $old_files == *journal* ]] && printf 'journal of the earlier build' >"$old/db.razezuzivu-journal"
    [[ $dest_files == *db* ]] && cp "$work/other.db" "$there/db.razezuzivu"
    [[ $dest_files == *journal* ]] && printf 'journal in the destination' >"$there/db.razezuzivu-journal"
    cp -a "$old" "$work/$name/old-before"
    cp -a "$there" "$work/$name/there-before"
    old_db_inode=$(inode "$old/db.razezuzivu" 2>/dev/null)
    there_db_inode=$(inode "$there/db.razezuzivu" 2>/dev/null)

    run_install "$build" "$there" "$old"
    [ "$code" = 0 ] || fail "$name: exit code $code"
    cmp -s "$built_program" "$there/tomatoclock" || fail "$name: tomatoclock not installed"
    cmp -s "$built_library" "$there/update.so" || fail "$name: update.so not installed"
    if [ "$moves" = moves ]; then
        [ "$(names "$old")" = "" ] || fail "$name: the old folder still holds $(names "$old")"
        for file in $(ls -A "$work/$name/old-before"); do
            cmp -s "$work/$name/old-before/$file" "$there/$file" || fail "$name: $file did not arrive intact"
        done
        [ "$(names "$there")" = "$(names "$work/$name/old-before")tomatoclock update.so " ] ||
            fail "$name: the destination holds $(names "$there")"
        [ "$(good_tomatoes "$there/db.razezuzivu")" = 2024-5-6 ] || fail "$name: the moved tomato cannot be read"
    else
        diff -r "$work/$name/old-before" "$old" >/dev/null || fail "$name: the old folder changed"
        [ "$(inode "$old/db.razezuzivu" 2>/dev/null)" = "$old_db_inode" ] || fail "$name: the old database was replaced"
        for file in $(ls -A "$work/$name/there-before"); do
            cmp -s "$work/$name/there-before/$file" "$there/$file" || fail "$name: the destination's $file changed"
        done
        [ "$(inode "$there/db.razezuzivu" 2>/dev/null)" = "$there_db_inode" ] || fail "$name: the destination's database was replaced"
        [ "$(names "$there")" = "$(names "$work/$name/there-before")tomatoclock update.so " ] ||
            fail "$name: the destination holds $(names "$there")"
    fi
    if [ "$message" = message ]; then
        grep -qF "$old/db.razezuzivu" "$work/err.log" || fail "$name: the message does not name $old/db.razezuzivu"
        for file in $(ls -A "$work/$name/there-before"); do
            grep -qF "$there/$file" "$work/err.log" || fail "$name: the message does not name $there/$file"
        done
        echo "message: $(cat "$work/err.log")"
    else
        [ ! -s "$work/err.log" ] || fail "$name: unexpected message"
    fi
done <<'EOF'
moved-with-journal   db,journal  -        moves  -
moved-alone          db          -        moves  -
both-databases       db,journal  db       stays  message
journal-there-alone  db          journal  stays  message
journal-left-alone   journal     -        stays  -
EOF

echo "== install that fails or is stopped"
# Fake build folders, with the install sub-folder of their cache, whose install rules fail after
# writing a part (commands split at "|"); the script's error output must hold the given words. It
# must leave everything as it was.
while IFS=: read -r name subdir says rules; do
    echo "-- $name"
    fake=$work/$name/build
    there=$work/$name/tomatoclock
    old=$work/$name/old-bin
    mkdir -p "$fake" "$there" "$old"
    printf 'TOMATO_INSTALL_DIR:STRING=%s\n' "$subdir" >"$fake/CMakeCache.txt"
    tr '|' '\n' <<<"$rules" >"$fake/cmake_install.cmake"
    printf 'installed program' >"$there/tomatoclock"
    printf 'installed library' >"$there/update.so"
    cp "$work/recorded.db" "$there/db.razezuzivu"
    cp "$work/other.db" "$old/db.razezuzivu"
    cp -a "$there" "$work/$name/there-before"
    cp -a "$old" "$work/$name/old-before"
    inodes=$(stat -c '%n %i' "$there"/*)

    if [ "$name" = stopped ]; then
        # Ctrl+C or a logout reaches the script and the install it runs alike: their process group.
        setsid bash "$install" "$fake" "$there" "$old" >"$work/out.log" 2>"$work/err.log" &
        group=$!
        wait_until 20 eval 'compgen -G "$there/.install-*/tomatoclock" >/dev/null' ||
            fail "$name: the install never began"
        kill -TERM -- "-$group"
        wait_until 20 eval '! kill -0 "$group" 2>/dev/null' || fail "$name: the script did not end"
        wait "$group"
        code=$?
    else
        run_install "$fake" "$there" "$old"
    fi
    [ "$code" != 0 ] || fail "$name: exit code 0"
    # A stopped script need say nothing: it may be ended before any output.
    [ -z "$says" ] || grep -qF "$says" "$work/err.log" || fail "$name: the script did not say \"$says\""
    [ "$(names "$there")" = "$(names "$work/$name/there-before")" ] || fail "$name: the destination holds $(names "$there")"
    diff -r "$work/$name/there-before" "$there" >/dev/null || fail "$name: the destination changed"
    [ "$(stat -c '%n %i' "$there"/*)" = "$inodes" ] || fail "$name: files in the destination were replaced"
    diff -r "$work/$name/old-before" "$old" >/dev/null || fail "$name: the old database was moved"
    echo "exit code $code, nothing changed: $(head -c 200 "$work/err.log" | tr '\n' ' ')"
done <<'EOF'
install-error:.:no space left:file(WRITE "${CMAKE_INSTALL_PREFIX}/tomatoclock" "new program")|file(WRITE "${CMAKE_INSTALL_PREFIX}/update.so" "new library")|message(FATAL_ERROR "no space left")
no-library:.:the install of:file(WRITE "${CMAKE_INSTALL_PREFIX}/tomatoclock" "new program")
absolute-folder:/opt/tomatoclock:relative TOMATO_INSTALL_DIR:file(WRITE "${CMAKE_INSTALL_PREFIX}/tomatoclock" "new program")|file(WRITE "${CMAKE_INSTALL_PREFIX}/update.so" "new library")
stopped:.::file(WRITE "${CMAKE_INSTALL_PREFIX}/tomatoclock" "half")|execute_process(COMMAND sleep 60)
EOF

echo "== a build that installs into a sub-folder of the prefix"
fake=$work/sub-folder/build
there=$work/sub-folder/tomatoclock
mkdir -p "$fake"
printf 'TOMATO_INSTALL_DIR:STRING=opt/tomatoclock\n' >"$fake/CMakeCache.txt"
printf '%s\n' 'file(WRITE "${CMAKE_INSTALL_PREFIX}/opt/tomatoclock/tomatoclock" "new program")' \
    'file(WRITE "${CMAKE_INSTALL_PREFIX}/opt/tomatoclock/update.so" "new library")' >"$fake/cmake_install.cmake"
run_install "$fake" "$there" "$work/sub-folder/old-bin"
[ "$code" = 0 ] || fail "exit code $code"
[ "$(names "$there")" = "tomatoclock update.so " ] || fail "the destination holds $(names "$there")"
[ "$(cat "$there/tomatoclock")" = "new program" ] && [ "$(cat "$there/update.so")" = "new library" ] ||
    fail "the files of the sub-folder were not installed"
echo "installed from the sub-folder"
echo "PASS"
