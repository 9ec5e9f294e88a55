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
#     kestrune-sums <folder>        reads names below <folder> from standard input, one a line, and
#                                   prints "<sha256>  ./<name>" ended by a NUL for each regular file
#     kestrune-list-sums <folder>   the two above in one answer: the list, a NUL, then the sums
#     kestrune-list-named <folder>  reads names below <folder> from standard input, one a line, and
#                                   lists those of them that are regular files, as kestrune-list does
#     kestrune-checkin              stores the check-in record read from standard input as
#                                   .kestrune-stations/<station name>.json
#     rsync --server <flags> . <destination>
#                                   the receiving side of rsync, plain transfer flags only, into the
#                                   station folder or a folder below it
#
# This script is only the gate: it checks its two arguments and the command, then hands the checked
# values, each as a word of its own, to the receive tool kestrune-receive, which does every step on the
# station folder through open folders (no link followed, no name looked up twice, nothing replaced).
# Anything else is refused with exit status 1 and a message on standard error.

set -f
umask 022
PATH=/usr/bin:/bin
export PATH
LC_ALL=C
export LC_ALL
unset CDPATH

# The longest station name, in bytes: the names made from it (the kept folder of a send,
# "<date>_<time>_<name>_<pid>", and "<name>.json") stay well within the 255 bytes of a file name.
longest_name=200
# The program that does the work; pairing writes its place on this computer here.
receive_tool=
name_ok=
rel=
timeout_word=

log_line() {
    [ -n "$name_ok" ] && [ -n "${HOME:-}" ] || return 0
    mkdir -p -- "$HOME/Library/Logs/Quor" 2>/dev/null || return 0
    printf '%s %s %s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$station" "$*" \
        >>"$HOME/Library/Logs/Quor/receive-push.log" 2>/dev/null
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
# Counted in bytes: the C locale above makes the shell count bytes, and no process is started for it.
if [ "${#station}" -gt "$longest_name" ]; then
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

# A folder named by the station, relative to the station folder: "." or plain names joined by "/",
# none of them one of the Backup Station's own folders (in any letter case). Sets rel ("." for the
# station folder itself).
check_folder_name() {
    rel=$1
    case $rel in
    .) return 0 ;;
    '') refuse "empty folder name" ;;
    /* | -*) refuse "the folder must be a name below the station folder" ;;
    esac
    if has_control "$rel"; then
        refuse "the folder name holds control characters"
    fi
    case /$rel/ in
    *//* | */./* | */../*) refuse "the folder must be a name below the station folder" ;;
    esac
    # Each letter in both cases, so that no process is started to fold the name.
    k='[Kk][Ee][Ss][Tt][Rr][Uu][Nn][Ee]'
    # shellcheck disable=SC2254 # the patterns are meant to match
    case /$rel/ in
    */.$k-[Ss][Tt][Aa][Tt][Ii][Oo][Nn][Ss]/* | */.$k-[Rr][Ee][Pp][Ll][Aa][Cc][Ee][Dd]/* | \
        */.$k-[Rr][Ee][Cc][Ee][Ii][Vv][Ii][Nn][Gg]/* | */.$k-[Ss][Tt][Aa][Tt][Ii][Oo][Nn]-[Ii][Dd]/*)
        refuse "that folder is kept by the Backup Station"
        ;;
    esac
    return 0
}

# Without its tool nothing is answered: a listing without contents would let a station count files as
# arrived that nobody checked, and nothing here may touch the station folder by name.
run_tool() {
    if [ -z "$receive_tool" ] || [ ! -f "$receive_tool" ] || [ ! -x "$receive_tool" ]; then
        refuse "the receive tool ${receive_tool:-(none)} is missing on the Backup Station — pair this station again"
    fi
    exec "$receive_tool" "$@"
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
    letters=${body%%e.*}
    capabilities=
    case $body in
    *e.*) capabilities=${body#*e.} ;;
    esac
    case $letters in
    *[!tIRrdv]*) refuse "rsync option not allowed" ;;
    esac
    case $capabilities in
    *[!A-Za-z]*) refuse "rsync option not allowed" ;;
    esac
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
    case $rest in
    *\\*) destination=$(printf '%s' "$rest" | sed 's/\\\(.\)/\1/g') ;;
    *) destination=$rest ;;
    esac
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
    # shellcheck disable=SC2086 # the flags are checked words, split on purpose
    run_tool receive "$station" "$root" "$rel" ${timeout_word:+"$timeout_word"} $flags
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
kestrune-ping)
    printf 'kestrune-receive-ok\n'
    exit 0
    ;;
'kestrune-list '* | 'kestrune-sums '* | 'kestrune-list-sums '* | 'kestrune-list-named '*)
    question=${command%% *}
    check_folder_name "${command#* }"
    run_tool "${question#kestrune-}" "$root" "$rel"
    ;;
kestrune-checkin) run_tool checkin "$station" "$root" ;;
'rsync --server '*) do_receive "${command#rsync --server }" ;;
esac
refuse "command not allowed"
