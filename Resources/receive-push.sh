#!/bin/sh
# Kestrune receive helper.
#
# Pairing installs this file in the Backup Station account and puts one line per Remote Station in
# ~/.ssh/authorized_keys that makes sshd run it, whatever the station asks for, as
#
#     /bin/sh '<this file>' '<station name>' '<station folder>'
#
# The command the station asked for arrives in SSH_ORIGINAL_COMMAND. It is taken as data only: it is
# never evaluated, never globbed and never split by a shell. The forms answered are
#
#     kestrune-ping                 prints "kestrune-receive-ok"
#     kestrune-list <folder>        "<size>\t<seconds since 1970>\t<path>" for every regular file
#                                   below <folder> of the station folder ("." for the station folder)
#     kestrune-checkin              stores the check-in record read from standard input (64 KiB at
#                                   most) as .kestrune-stations/<station name>.json, beside the
#                                   records of other stations that send into the same folder
#     kestrune-sums <folder>        reads names below <folder> from standard input, one a line
#                                   (4 MiB at most), and prints "<sha256>  ./<name>" ended by a NUL
#                                   for each that is a regular file reached without a link
#                                   (answered, as the two other questions about files, by the
#                                   receive tool kestrune-receive, which reaches every file through
#                                   open folders only)
#     kestrune-list-sums <folder>   the two above in one answer: the list, a NUL, then the sums
#     rsync --server <flags> . <destination>
#                                   the receiving side of rsync, plain transfer flags only, into the
#                                   station folder or a folder below it
#
# A transfer never destroys a file. rsync writes each file it receives into
# .kestrune-receiving/<pid>/ of the station folder, whole files into its "arrived" folder there; when
# the transfer ends, its files are placed, one receive at a time, and the helper records which
# station's transfer placed each file. A photo that another station's transfer placed is never
# replaced: the arrival is archived beside it, in <station folder>/<station name>/<its path>, and the
# station is told so ("kestrune receive: archived beside <path>"). Bytes the archive already holds
# under the name are not stored again ("kestrune receive: already held <path>"). Any other file a
# transfer replaces (an earlier version of the station's own, a file no station sent) is kept in
# .kestrune-replaced/<date>_<time>_<station>_<pid>/ at the path it had below the station folder,
# unless the same bytes are already kept there ("kestrune receive: kept aside <path>"). Nothing is
# ever placed into the Backup Station's own folders.
#
# Anything else is refused with exit status 1 and a message on standard error. No path below the
# station folder is followed through a symbolic link. Receives are logged in
# ~/Library/Logs/Quor/receive-push.log as "<time> <station name> start" and
# "<time> <station name> finish exit=<status>", with "<time> <station name> kept-replaced <folder>"
# between them when the transfer replaced files.

set -f
umask 022
PATH=/usr/bin:/bin
export PATH
LC_ALL=C
export LC_ALL
unset CDPATH

checkin_folder=.kestrune-stations
kept_folder=.kestrune-replaced
# rsync writes each file it receives here first (one folder per receive, named by its process number)
# and renames it into place when it is whole: on the station folder's own disk, so the rename is one
# step, and apart from every photo, so what a killed receive leaves is found by where it is, never by
# the shape of a name.
receiving_folder=.kestrune-receiving
# A check-in's partial file older than this (minutes) belongs to a check-in that was killed.
stale_checkin_minutes=10
largest_checkin=65536
largest_log=5000000
# The longest station name, in bytes: the names made from it (the kept folder of a send,
# "<date>_<time>_<name>_<pid>", and "<name>.json") stay well within the 255 bytes of a file name.
longest_name=200
# The program that answers the questions about files; pairing writes its place on this computer here.
receive_tool=
# How long a receive waits for others to finish placing what they received (seconds).
placing_wait=300
# A record of who placed what grows with every receive; past this size (bytes) the lines of files
# no longer there go.
largest_writers_record=8388608
name_ok=
arriving=
kept_run=
writers_record=
lock_fd_open=
placing_failed=
batch_dir=
batch_list=
batch_names=
rel=
link_refusal="the check-in folder is a link — the Backup Station has to replace it with a folder"
base=
target=
received=
timeout_word=
running_folder=
temp_dir=

log_line() {
    [ -n "$name_ok" ] || return 0
    [ -n "${HOME:-}" ] || return 0
    log_folder=$HOME/Library/Logs/Quor
    mkdir -p -- "$log_folder" 2>/dev/null || return 0
    log_file=$log_folder/receive-push.log
    if [ -f "$log_file" ] && [ "$(wc -c <"$log_file" 2>/dev/null || echo 0)" -gt "$largest_log" ]; then
        mv -f -- "$log_file" "$log_folder/receive-push-1.log" 2>/dev/null
    fi
    printf '%s %s %s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$station" "$*" >>"$log_file" 2>/dev/null
    return 0
}

refuse() {
    printf 'kestrune receive helper: %s\n' "$1" >&2
    log_line refused
    exit 1
}

has_control() {
    case $1 in
    *[[:cntrl:]]*) return 0 ;;
    esac
    return 1
}

# --- the two arguments from the authorized_keys line -------------------------------------------

if [ "$#" -ne 2 ]; then
    printf 'kestrune receive helper: expected a station name and a station folder\n' >&2
    exit 1
fi
station=$1
root=$2
case $station in
'' | */* | .*)
    printf 'kestrune receive helper: unusable station name\n' >&2
    exit 1
    ;;
esac
if has_control "$station"; then
    printf 'kestrune receive helper: unusable station name\n' >&2
    exit 1
fi
if [ "$(printf '%s' "$station" | wc -c)" -gt "$longest_name" ]; then
    printf 'kestrune receive helper: the station name is longer than %s bytes — pair this station again under a shorter name\n' \
        "$longest_name" >&2
    exit 1
fi
name_ok=1
while :; do
    case $root in
    /?*/) root=${root%/} ;;
    *) break ;;
    esac
done
case $root in
/*) ;;
*) refuse "the station folder must be a full path" ;;
esac
case $root/ in
*/./* | */../*) refuse "the station folder can't contain . or .." ;;
esac
if has_control "$root"; then
    refuse "unusable station folder"
fi

# --- paths below the station folder --------------------------------------------------------------

# A folder named by the station, relative to the station folder: "." or plain names joined by "/".
# Sets rel (empty for the station folder itself).
check_folder_name() {
    rel=$1
    case $rel in
    .)
        rel=
        return 0
        ;;
    '') refuse "empty folder name" ;;
    /* | -*) refuse "the folder must be a name below the station folder" ;;
    esac
    if has_control "$rel"; then
        refuse "the folder name holds control characters"
    fi
    case /$rel/ in
    *//* | */./* | */../*) refuse "the folder must be a name below the station folder" ;;
    */"$checkin_folder"/* | */"$kept_folder"/* | */"$receiving_folder"/*)
        refuse "that folder is kept by the Backup Station"
        ;;
    esac
    return 0
}

# The station folder as it really is; made when missing (its parent must be there).
open_station_folder() {
    if [ ! -d "$root" ]; then
        mkdir -- "$root" 2>/dev/null || refuse "the station folder is missing"
    fi
    base=$(cd -P -- "$root" 2>/dev/null && pwd -P) || refuse "the station folder can't be opened"
}

# Follows rel from the station folder without passing a link. Sets target; returns 1 when a part
# of it is not there yet.
walk_beneath() {
    target=$base
    [ -n "$rel" ] || return 0
    saved_ifs=$IFS
    IFS=/
    for part in $rel; do
        IFS=$saved_ifs
        target=$target/$part
        if [ -L "$target" ]; then
            refuse "the folder leads through a link"
        fi
        if [ ! -e "$target" ]; then
            return 1
        fi
        if [ ! -d "$target" ]; then
            refuse "the folder is a file"
        fi
    done
    IFS=$saved_ifs
    return 0
}

# Removes one entry of a check-in folder, a folder with all it holds (rm never follows a link).
remove_entry() {
    if [ -d "$1" ] && [ ! -L "$1" ]; then
        rm -rf -- "$1"
    else
        rm -f -- "$1"
    fi
}

# A transfer may have left a link where a folder was: the way to an entry must be real folders only,
# or removing or putting back the entry could reach outside. Sets way to the folder at the path
# (parts split on "/") below the target; returns 1 when a part is a link or no folder.
real_way_beneath() {
    way=$target
    saved_ifs=$IFS
    IFS=/
    for part in $1; do
        [ -n "$part" ] || continue
        way=$way/$part
        if [ -L "$way" ] || [ ! -d "$way" ]; then
            IFS=$saved_ifs
            return 1
        fi
    done
    IFS=$saved_ifs
}

# Stations that share a station folder share its check-in folder: every station's record stays, as
# does a check-in still being written. What no check-in writes (links, folders, other kinds of files,
# other names) was planted, and goes.
clean_checkins() {
    folder=$base/$checkin_folder
    [ -d "$folder" ] && [ ! -L "$folder" ] || return 0
    set +f
    for entry in "$folder"/* "$folder"/.[!.]* "$folder"/..?*; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        leaf=${entry##*/}
        case $leaf in
        .checkin.*.tmp)
            if [ -f "$entry" ] && [ ! -L "$entry" ] &&
                [ -z "$(find -P "$entry" -prune -mmin +"$stale_checkin_minutes" 2>/dev/null)" ]; then
                continue
            fi
            ;;
        ?*.json)
            if [ -f "$entry" ] && [ ! -L "$entry" ]; then
                continue
            fi
            ;;
        esac
        remove_entry "$entry"
    done
    set -f
}

# --- placing what a transfer received ------------------------------------------------------------

# The helper's own records, out of every station's reach: one lock that lets one receive at a time
# place its files, and per station folder the record of which station's transfer placed which file
# ("<inode>\t<station>\t<path below the station folder>", the latest line for a file counts).
open_writers_record() {
    [ -n "${HOME:-}" ] || return 1
    records=$HOME/Library/Application\ Support/Kestrune/receive-writers
    mkdir -p -- "$records" 2>/dev/null
    [ -d "$records" ] && [ ! -L "$records" ] || return 1
    key=$(printf '%s' "$base" | sha256sum) || return 1
    writers_record=$records/${key%% *}
    if [ -L "$writers_record" ] || { [ -e "$writers_record" ] && [ ! -f "$writers_record" ]; }; then
        return 1
    fi
    lock_file=$records/lock
    [ ! -L "$lock_file" ] || return 1
    return 0
}

# Waits (a limited time) until no other receive is placing files; returns 1 when the wait ran out.
take_placing_lock() {
    exec 9>>"$lock_file" || return 1
    lock_fd_open=1
    if ! flock -w "$placing_wait" 9; then
        exec 9>&-
        lock_fd_open=
        return 1
    fi
    return 0
}

give_placing_lock() {
    [ -n "$lock_fd_open" ] || return 0
    flock -u 9 2>/dev/null
    exec 9>&-
    lock_fd_open=
}

# Makes the folders of a path (parts split on "/") below the folder $1, passing no link. Sets way;
# returns 1 when a part is a link or no folder.
make_way() {
    way=$1
    saved_ifs=$IFS
    IFS=/
    for part in $2; do
        [ -n "$part" ] || continue
        way=$way/$part
        if [ ! -e "$way" ] && [ ! -L "$way" ]; then
            mkdir -- "$way" 2>/dev/null
        fi
        if [ -L "$way" ] || [ ! -d "$way" ]; then
            IFS=$saved_ifs
            return 1
        fi
    done
    IFS=$saved_ifs
    return 0
}

# The station whose transfer placed this very file (its path below the station folder), by the
# record; nothing when no transfer did.
writer_of() {
    [ -f "$writers_record" ] || return 0
    inode=$(stat -c %i -- "$1" 2>/dev/null) || return 0
    W_INODE=$inode W_PATH=$2 awk '
        BEGIN { want = ENVIRON["W_INODE"] "\t"; path = ENVIRON["W_PATH"]; who = "" }
        index($0, want) == 1 {
            rest = substr($0, length(want) + 1)
            tab = index(rest, "\t")
            if (tab > 1 && substr(rest, tab + 1) == path) who = substr(rest, 1, tab - 1)
        }
        END { if (who != "") print who }' "$writers_record" 2>/dev/null
}

note_writer() {
    printf '%s\t%s\t%s\n' "$1" "$station" "$2" >>"$writers_record"
}

# Whether the same bytes are kept already at that path below the station folder, by any send.
already_kept() {
    kept_top=$base/$kept_folder
    [ -d "$kept_top" ] && [ ! -L "$kept_top" ] || return 1
    set +f
    for run in "$kept_top"/*; do
        set -f
        [ -d "$run" ] && [ ! -L "$run" ] || continue
        candidate=$run/$2
        parent=
        case $2 in
        */*) parent=${2%/*} ;;
        esac
        saved_target=$target
        target=$run
        if real_way_beneath "$parent" && [ -f "$candidate" ] && [ ! -L "$candidate" ] &&
            cmp -s -- "$1" "$candidate"; then
            target=$saved_target
            return 0
        fi
        target=$saved_target
    done
    set -f
    return 1
}

# The file at $1 (path $2 below the station folder) makes room for an arrival: its bytes go into this
# send's kept folder at the same path, unless they are kept there already. Returns 1 when they could
# not be kept (the file then stays).
keep_aside() {
    already_kept "$1" "$2" && return 0
    parent=
    case $2 in
    */*) parent=${2%/*} ;;
    esac
    make_way "$base" "$kept_folder" || return 1
    make_way "$base/$kept_folder" "${kept_run##*/}${parent:+/$parent}" || return 1
    # A link keeps the file where it is until the arrival takes its name in one step.
    ln -T -- "$1" "$way/${2##*/}" 2>/dev/null || cp -p -T -- "$1" "$way/${2##*/}" 2>/dev/null || return 1
    printf 'kestrune receive: kept aside %s\n' "$2" >&2
    return 0
}

# Tells the station that an arrival stays unplaced, and why: it does not count as arrived.
not_placed() {
    printf 'kestrune receive: "%s" not placed: %s\n' "$path" "$1" >&2
    placing_failed=1
    return 0
}

# Moves the arrivals gathered for one folder, where no file of their names was, in one step each
# (never over a file that came meanwhile), and records them; what did not move is told.
move_batch() {
    [ -n "$batch_dir" ] && [ -s "$batch_list" ] || return 0
    xargs -0 -r mv -n -t "$batch_dir" -- <"$batch_list" 2>/dev/null
    placing_path=$path
    while IFS= read -r entry; do
        path=${entry#*"	"}
        if [ -e "$arriving/${path#"${rel:+$rel/}"}" ]; then
            not_placed "it could not be moved into place"
        else
            note_writer "${entry%%"	"*}" "$path"
        fi
    done <"$batch_names"
    path=$placing_path
    : >"$batch_list"
    : >"$batch_names"
    batch_dir=
}

# Puts one arrival ($1: inode, $2: its name below the transfer's folder) where it belongs.
place_one() {
    path=${rel:+$rel/}$2
    # Nothing goes into the Backup Station's own folders; a station never sends from them.
    case /$2/ in
    *//* | */./* | */../* | */"$checkin_folder"/* | */"$kept_folder"/*) return 0 ;;
    esac
    from=$arriving/$2
    parent=
    case $path in
    */*) parent=${path%/*} ;;
    esac
    make_way "$base" "$parent" || {
        not_placed "a file or a link stands where a folder on its way should be"
        return 0
    }
    dest=$way/${path##*/}
    if [ ! -e "$dest" ] && [ ! -L "$dest" ]; then
        # Free: moved with the others of its folder, by one mv.
        [ "$way" = "$batch_dir" ] || move_batch
        batch_dir=$way
        printf '%s\0' "$from" >>"$batch_list"
        printf '%s\t%s\n' "$1" "$path" >>"$batch_names"
        return 0
    fi
    if [ ! -f "$dest" ] || [ -L "$dest" ]; then
        not_placed "a folder or a link stands under its name"
        return 0
    fi
    if cmp -s -- "$from" "$dest"; then
        printf 'kestrune receive: already held %s\n' "$path" >&2
        return 0
    fi
    writer=$(writer_of "$dest" "$path")
    if [ -n "$writer" ] && [ "$writer" != "$station" ]; then
        # Another station's photo: this one goes beside it, in this station's own folder.
        beside_path=$station/$path
        if ! make_way "$base" "$station${parent:+/$parent}"; then
            not_placed "another station's photo has its name, and $station can't be a folder beside it"
            return 0
        fi
        beside=$way/${path##*/}
        if [ ! -e "$beside" ] && [ ! -L "$beside" ]; then
            if ! mv -n -T -- "$from" "$beside" 2>/dev/null || [ -e "$from" ]; then
                not_placed "it could not be moved beside another station's photo"
                return 0
            fi
        elif [ -f "$beside" ] && [ ! -L "$beside" ]; then
            if ! cmp -s -- "$from" "$beside"; then
                if ! keep_aside "$beside" "$beside_path" || ! mv -f -T -- "$from" "$beside" 2>/dev/null; then
                    not_placed "what it would replace beside another station's photo could not be kept"
                    return 0
                fi
            fi
        else
            not_placed "a folder or a link stands under its name beside another station's photo"
            return 0
        fi
        note_writer "$1" "$beside_path"
        printf 'kestrune receive: archived beside %s\n' "$path" >&2
        return 0
    fi
    if ! keep_aside "$dest" "$path" || ! mv -f -T -- "$from" "$dest" 2>/dev/null; then
        not_placed "the file it would replace could not be kept"
        return 0
    fi
    note_writer "$1" "$path"
}

# The record keeps lines of files still where they were placed, once it has grown large.
trim_writers_record() {
    [ -f "$writers_record" ] || return 0
    [ "$(wc -c <"$writers_record")" -gt "$largest_writers_record" ] || return 0
    newline='
'
    trimmed=$writers_record.new
    find -P "$base" \( -type d \( -name "$checkin_folder" -o -name "$kept_folder" \) -prune \) -o \
        \( -type f ! -path "*$newline*" -printf '%i\t%P\n' \) 2>/dev/null |
        awk 'NR == FNR { here[$0] = 1; next }
            { tab = index($0, "\t"); rest = substr($0, tab + 1); second = index(rest, "\t")
              if ((substr($0, 1, tab) substr(rest, second + 1)) in here) print }' - "$writers_record" \
            >"$trimmed" 2>/dev/null &&
        mv -f -T -- "$trimmed" "$writers_record"
    rm -f -- "$trimmed"
}

# Places everything that arrived complete, one receive at a time.
place_arrivals() {
    [ -n "$arriving" ] && [ -d "$arriving" ] && [ ! -L "$arriving" ] || return 0
    newline='
'
    list=$temp_dir/arrived.list
    batch_list=$temp_dir/batch.list
    batch_names=$temp_dir/batch.names
    batch_dir=
    : >"$batch_list" && : >"$batch_names" || return 0
    find -P "$arriving" -type f ! -path "*$newline*" -printf '%i\t%P\n' 2>/dev/null >"$list" || return 0
    while IFS= read -r line; do
        place_one "${line%%"	"*}" "${line#*"	"}"
    done <"$list"
    move_batch
    if [ -d "$kept_run" ] && [ ! -L "$kept_run" ]; then
        log_line kept-replaced "$kept_run"
    fi
    trim_writers_record
}

# --- receives killed before their end -------------------------------------------------------------

# Each receive leaves a note while it runs, under its process number: its station, its transfer log
# and its destination. A note whose process is gone belongs to a receive that was killed.
note_receive() {
    [ -n "${HOME:-}" ] || return 0
    running_folder=$HOME/Library/Logs/Quor/receive-push.running
    mkdir -p -- "$running_folder" 2>/dev/null
    if [ ! -d "$running_folder" ] || [ -L "$running_folder" ]; then
        running_folder=
        return 0
    fi
    printf '%s\n%s\n%s\n%s\n' "$station" "$received" "$target" "$temp_dir" >"$running_folder/$$" 2>/dev/null
    return 0
}

unnote_receive() {
    [ -z "$running_folder" ] || rm -f -- "$running_folder/$$"
    return 0
}

# Whether the receive of that process number still runs: a process that ended but was not reaped yet
# (a zombie) runs no more.
receive_running() {
    # Another account's process (a station folder two accounts receive into) takes no signal from
    # this one, yet runs.
    kill -0 "$1" 2>/dev/null || [ -d "/proc/$1" ] || return 1
    [ -r "/proc/$1/stat" ] || return 0
    state=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    case ${state##*) } in
    Z* | X*) return 1 ;;
    esac
    return 0
}

# The folder of one receive's files in the making, below the station folder's folder of them:
# made anew for this receive. Sets temp_dir.
open_receiving_folder() {
    parent=$base/$receiving_folder
    if [ -L "$parent" ] || { [ -e "$parent" ] && [ ! -d "$parent" ]; }; then
        refuse "$receiving_folder in the station folder is not a folder — remove it on the Backup Station"
    fi
    mkdir -p -- "$parent" 2>/dev/null
    [ -d "$parent" ] && [ ! -L "$parent" ] || refuse "the folder for files being received can't be made"
    temp_dir=$parent/$$
    # One left by an earlier receive of the same process number goes first.
    remove_receiving_folder "$temp_dir"
    mkdir -- "$temp_dir" 2>/dev/null || refuse "the folder for files being received can't be made"
}

# Removes one receive's folder of files in the making, with all it holds: only a real folder named by
# a process number directly inside a real folder of the receiving folder's name (rm never follows a
# link inside). The folder of them stays, for the receives that run beside this one.
remove_receiving_folder() {
    leaf=${1##*/}
    case $leaf in
    '' | *[!0-9]*) return 0 ;;
    esac
    parent=${1%/*}
    case $parent in
    /*/"$receiving_folder") ;;
    *) return 0 ;;
    esac
    [ -d "$parent" ] && [ ! -L "$parent" ] || return 0
    if [ -d "$1" ] && [ ! -L "$1" ]; then
        rm -rf -- "$1"
    elif [ -e "$1" ] || [ -L "$1" ]; then
        rm -f -- "$1"
    fi
    return 0
}

# The folders of files in the making below this station folder whose receive runs no more (killed
# before it left a note, or its note lost).
sweep_receiving_folder() {
    parent=$base/$receiving_folder
    [ -d "$parent" ] && [ ! -L "$parent" ] || return 0
    set +f
    for entry in "$parent"/*; do
        set -f
        pid=${entry##*/}
        case $pid in
        '' | *[!0-9]*) continue ;;
        esac
        if [ "$pid" = "$$" ] || receive_running "$pid"; then
            continue
        fi
        remove_receiving_folder "$entry"
    done
    set -f
    return 0
}

# What killed receives left behind goes: their files in the making (all in their own folder), their
# transfer logs, and their "start" in the log, which gets its end. Nothing in a station folder is
# judged by its name.
end_killed_receives() {
    [ -n "${HOME:-}" ] || return 0
    notes=$HOME/Library/Logs/Quor/receive-push.running
    [ -d "$notes" ] && [ ! -L "$notes" ] || return 0
    set +f
    for note in "$notes"/*; do
        set -f
        [ -f "$note" ] && [ ! -L "$note" ] || continue
        pid=${note##*/}
        case $pid in
        '' | *[!0-9]*) continue ;;
        esac
        if [ "$pid" = "$$" ] || receive_running "$pid"; then
            continue
        fi
        gone_station=
        gone_received=
        gone_temp=
        # Its station, its transfer log, its destination (not needed here) and its folder of files in
        # the making.
        {
            IFS= read -r gone_station
            IFS= read -r gone_received
            IFS= read -r gone_temp
            IFS= read -r gone_temp
        } <"$note"
        case $gone_received in
        "${TMPDIR:-/tmp}"/kestrune-receive.*)
            [ ! -f "$gone_received" ] || [ -L "$gone_received" ] || rm -f -- "$gone_received"
            ;;
        esac
        case $gone_temp in
        /*/"$receiving_folder/$pid") remove_receiving_folder "$gone_temp" ;;
        esac
        if [ -n "$gone_station" ] && ! has_control "$gone_station"; then
            printf '%s %s finish exit=killed\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$gone_station" \
                >>"$HOME/Library/Logs/Quor/receive-push.log" 2>/dev/null
        fi
        rm -f -- "$note"
    done
    set -f
    # Transfer logs of receives killed before they left notes.
    find -P "${TMPDIR:-/tmp}" -maxdepth 1 -type f -name 'kestrune-receive.*' -user "$(id -u)" -mmin +1440 \
        -exec rm -f -- {} + 2>/dev/null
    return 0
}

# rsync hands its sender's --timeout on to the receiving side: whole seconds, once.
check_timeout_word() {
    seconds=${1#--timeout=}
    case $seconds in
    '' | *[!0-9]* | 0*) refuse "rsync option not allowed" ;;
    esac
    [ "${#seconds}" -le 5 ] && [ -z "$timeout_word" ] || refuse "rsync option not allowed"
    timeout_word=$1
}

# --- the commands ----------------------------------------------------------------------------------

do_ping() {
    printf 'kestrune-receive-ok\n'
    exit 0
}

# The folder listing in the shell, for a Backup Station where the receive tool is missing: what
# vanishes during the walk is left out, and a folder that can't be read is named on standard error.
list_here() {
    newline='
'
    find -P . -mindepth 1 \( -type d \( -name "$checkin_folder" -o -name "$kept_folder" -o -name "$receiving_folder" \) -prune \) -o \
        \( -type f ! -path "*$newline*" -printf '%s\t%T@\t%P\n' \) 2>&1 >&3 3>&- |
        sed -n 's/^find: .\.\/\(.*\).: Permission denied$/kestrune receive: can'"'"'t read (Permission denied): \1/p' >&2
}

# The questions about files go to the receive tool, which reaches them through open descriptors
# only. Without it the listing is answered here and no contents are told: a station then deletes
# nothing.
ask_tool() {
    check_folder_name "$2"
    if [ -n "$receive_tool" ] && [ -f "$receive_tool" ] && [ -x "$receive_tool" ]; then
        exec "$receive_tool" "$1" "$root" "$2"
    fi
    printf 'kestrune receive: the receive tool %s is missing on the Backup Station — contents are not checked\n' \
        "${receive_tool:-(none)}" >&2
    base=$(cd -P -- "$root" 2>/dev/null && pwd -P) || exit 0
    if ! walk_beneath; then
        [ "$1" != list-sums ] || printf '\0'
        exit 0
    fi
    cd -P -- "$target" 2>/dev/null || refuse "the folder can't be opened"
    case $1 in
    list) list_here 3>&1 ;;
    list-sums)
        list_here 3>&1
        printf '\0'
        ;;
    esac
    exit 0
}

do_checkin() {
    open_station_folder
    folder=$base/$checkin_folder
    if [ -L "$folder" ]; then
        refuse "$link_refusal"
    fi
    mkdir -p -- "$folder" 2>/dev/null
    [ -d "$folder" ] || refuse "the check-in folder can't be made"
    partial=$folder/.checkin.$$.tmp
    rm -f -- "$partial"
    set -C
    if ! head -c $((largest_checkin + 1)) >"$partial"; then
        set +C
        rm -f -- "$partial"
        refuse "the check-in could not be stored"
    fi
    set +C
    size=$(wc -c <"$partial")
    if [ "$size" -gt "$largest_checkin" ]; then
        rm -f -- "$partial"
        refuse "the check-in is larger than 64 KiB"
    fi
    if [ "$size" -eq 0 ]; then
        rm -f -- "$partial"
        refuse "the check-in is empty"
    fi
    # -T: the record replaces a file (or a link itself) of that name, and never lands inside a
    # folder there.
    if ! mv -f -T -- "$partial" "$folder/$station.json" 2>/dev/null; then
        rm -f -- "$partial"
        refuse "the check-in could not be stored"
    fi
    clean_checkins
    log_line checkin
    exit 0
}

# One word of rsync's short options: only the plain transfer flags that a Remote Station sends
# (times, every listed file sent whatever its size and date, relative names, recursion, folders,
# verbosity), then "e." and the protocol's letters.
check_transfer_flags() {
    case $1 in
    -- | --* | -) refuse "rsync option not allowed" ;;
    -*) ;;
    *) refuse "rsync option not allowed" ;;
    esac
    body=${1#-}
    case $body in
    *e.*)
        letters=${body%%e.*}
        capabilities=${body#*e.}
        ;;
    *)
        letters=$body
        capabilities=
        ;;
    esac
    case $letters in
    *[!tIRrdv]*) refuse "rsync option not allowed" ;;
    esac
    case $capabilities in
    *[!A-Za-z]*) refuse "rsync option not allowed" ;;
    esac
}

finish_receive() {
    # Placing is short and must not stop half-way when the station hangs up.
    trap '' HUP INT TERM PIPE
    status=$1
    # Only whole files are in the folder of arrivals, also when rsync was ended by a signal.
    if open_writers_record && take_placing_lock; then
        placing_failed=
        place_arrivals
        give_placing_lock
        # rsync's own word for a transfer that left some files behind.
        [ -z "$placing_failed" ] || [ "$status" -ne 0 ] || status=23
    elif [ -n "$arriving" ] && [ -n "$(find -P "$arriving" -type f -print -quit 2>/dev/null)" ]; then
        printf 'kestrune receive helper: %s\n' \
            "other stations' transfers kept the Backup Station busy too long — send again" >&2
        [ "$status" -ne 0 ] || status=23
    fi
    [ -z "$temp_dir" ] || remove_receiving_folder "$temp_dir"
    unnote_receive
    clean_checkins
    [ -n "$received" ] && rm -f -- "$received"
    log_line finish "exit=$status"
    exit "$status"
}

do_receive() {
    rest=$1
    flags=
    count=0
    while :; do
        case $rest in
        *' '*)
            word=${rest%% *}
            rest=${rest#* }
            ;;
        *) refuse "incomplete rsync command" ;;
        esac
        [ "$word" != . ] || break
        case $word in
        --timeout=*)
            check_timeout_word "$word"
            continue
            ;;
        esac
        check_transfer_flags "$word"
        count=$((count + 1))
        [ "$count" -le 3 ] || refuse "rsync option not allowed"
        flags="$flags $word"
    done
    [ -n "$flags" ] || refuse "rsync option not allowed"

    # rsync puts a backslash before each special character of the destination; take them away.
    destination=$(printf '%s' "$rest" | sed 's/\\\(.\)/\1/g')
    while :; do
        case $destination in
        /?*/) destination=${destination%/} ;;
        *) break ;;
        esac
    done
    case $destination in
    "$root") folder_name=. ;;
    "$root"/*) folder_name=${destination#"$root"/} ;;
    *) refuse "the destination lies outside the station folder" ;;
    esac
    check_folder_name "$folder_name"
    open_station_folder
    if ! walk_beneath; then
        mkdir -p -- "$base/$rel" 2>/dev/null || refuse "the destination folder can't be made"
        walk_beneath || refuse "the destination folder can't be made"
    fi

    if [ -L "$base/$checkin_folder" ]; then
        refuse "$link_refusal"
    fi
    if [ -L "$base/$kept_folder" ] || { [ -e "$base/$kept_folder" ] && [ ! -d "$base/$kept_folder" ]; }; then
        refuse "$kept_folder in the station folder is not a folder — remove it on the Backup Station"
    fi
    # Made only when this transfer replaces a file.
    kept_run=$base/$kept_folder/$(date -u +%Y-%m-%d_%H%M%S)_${station}_$$
    open_writers_record || refuse "the Backup Station can't keep its record of which station sent what"
    # The names received go to a private file of this account, out of the station's reach.
    received=$(mktemp "${TMPDIR:-/tmp}/kestrune-receive.XXXXXXXX" 2>/dev/null) ||
        refuse "no temporary file for the transfer log"
    confine=
    if rsync --help 2>/dev/null | grep -q -e '--confine-root'; then
        confine=--confine-root=$base
    fi
    clean_checkins
    end_killed_receives
    sweep_receiving_folder
    open_receiving_folder
    # Whole files wait here until they are placed, when the transfer ends.
    arriving=$temp_dir/arrived
    mkdir -- "$arriving" 2>/dev/null || refuse "the folder for files being received can't be made"
    note_receive
    log_line start
    trap 'finish_receive 129' HUP
    trap 'finish_receive 130' INT
    trap 'finish_receive 143' TERM
    status=0
    # shellcheck disable=SC2086 # the flags are checked words, split on purpose
    rsync --server $flags ${timeout_word:+"$timeout_word"} --munge-links ${confine:+"$confine"} \
        --temp-dir="$temp_dir" --log-file="$received" \
        --log-file-format=%n -- . "$arriving/" || status=$?
    finish_receive "$status"
}

# --- the command the station asked for -------------------------------------------------------------

if [ -z "${SSH_ORIGINAL_COMMAND+set}" ]; then
    refuse "this key only sends files to the Backup Station"
fi
command=$SSH_ORIGINAL_COMMAND
if has_control "$command"; then
    refuse "command not allowed"
fi
case $command in
kestrune-ping) do_ping ;;
'kestrune-list '*) ask_tool list "${command#kestrune-list }" ;;
kestrune-checkin) do_checkin ;;
'kestrune-sums '*) ask_tool sums "${command#kestrune-sums }" ;;
'kestrune-list-sums '*) ask_tool list-sums "${command#kestrune-list-sums }" ;;
'rsync --server '*) do_receive "${command#rsync --server }" ;;
*) refuse "command not allowed" ;;
esac
refuse "command not allowed"
