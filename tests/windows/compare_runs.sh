#!/usr/bin/env bash
# tests/windows/compare_runs.sh LINUX_BUILD WINDOWS_BUILD
#   Runs the Windows programs under wine and the Linux ones on the same demo
#   node and compares, byte for byte, every file they write, their exit codes
#   and their plain output: the converter in every mode, the reader on the
#   files it wrote, the demo tool's node. Masked is only what differs by
#   nature: the time of a run, the system's name, its memory.
#   Exit code 0 when all is the same, 1 when something differs, 2 for usage,
#   77 (skipped) when the Linux build lacks a program.
set -euo pipefail
if [[ $# -ne 2 ]]; then
    echo "Usage: tests/windows/compare_runs.sh LINUX_BUILD WINDOWS_BUILD" >&2
    exit 2
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
for program in relaydex relaydex-history relaydex-demo-node; do
    [[ -x $1/$program ]] || {
        echo "compare: skipped: no Linux $program in $1 (build it: cmake --preset default ...)" >&2
        exit 77
    }
    [[ -f $2/$program.exe ]] || { echo "compare: no $2/$program.exe" >&2; exit 2; }
done
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
wine_run=("$source_dir/scripts/wine-run" "$windows/wine-prefix")
work=$(mktemp -d "${TMPDIR:-/tmp}/relaydex-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
differing=0

# A Linux path as a program under wine sees it.
windowsPath() {
    local path=$1
    echo "Z:${path//\//\\}"
}

# Status lines (plain output or log) without what differs by nature.
masked() {
    sed -E -e 's/^([-+?!]) [0-9]{2}:[0-9]{2}:[0-9]{2}  /\1 hh:mm:ss  /' \
        -e 's/(Using: ).*/\1SYSTEM/' \
        -e 's/(Available base memory: )[0-9]+k/\1Nk/' \
        -e 's/(Relaydex active for )[0-9.]+( seconds)/\1N\2/' \
        -e 's/^(----------  )[A-Za-z]{3} [0-9]{2} [A-Za-z]{3} [0-9]{2}(, Relaydex)/\1DATE\2/' \
        "$@"
}

differs() {  # case, what
    echo "compare: $1: $2 differ" >&2
    differing=$((differing + 1))
}

# diff -r of two trees that shows where binary files part: offset (from 1),
# then the two bytes in octal, for the first differing bytes of each.
sameTrees() {  # diff options..., left, right
    local report line
    report=$(diff -r -q "$@") && return 0
    while IFS= read -r line; do
        echo "$line" >&2
        if [[ $line =~ ^Files\ (.+)\ and\ (.+)\ differ$ ]]; then
            cmp -l "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" 2>&1 | head -8 >&2 || true
        fi
    done <<<"$report"
    return 1
}

# The runs of a case, one a line: NAME=VALUE assignments, "--", the switches.
# RELAYDEX_DRIVE_C maps the node on both sides; the paths are DOS paths on C:.
runCase() {  # side, node directory, runs...
    local side=$1 node=$2
    shift 2
    local drive=$node
    [[ $side == windows ]] && drive=$(windowsPath "$node")
    local run=0 line
    for line in "$@"; do
        run=$((run + 1))
        local words=() assignments=() switches=() seen_dashes=false word
        read -r -a words <<<"$line"
        for word in "${words[@]}"; do
            if [[ $word == -- ]]; then
                seen_dashes=true
            elif $seen_dashes; then
                switches+=("$word")
            else
                assignments+=("$word")
            fi
        done
        local code=0
        if [[ $side == linux ]]; then
            (cd "$node" && env -i PATH=/usr/bin:/bin RELAYDEX_DRIVE_C="$drive" "${assignments[@]}" \
                "$linux/relaydex" "${switches[@]}") >"$node.out.$run" 2>&1 || code=$?
        else
            (cd "$node" && env -i PATH=/usr/bin:/bin HOME="$HOME" RELAYDEX_DRIVE_C="$drive" \
                "${assignments[@]}" "${wine_run[@]}" "$windows/relaydex.exe" "${switches[@]}") \
                >"$node.out.$run" 2>&1 || code=$?
        fi
        echo "$code" >"$node.code.$run"
    done
}

pristine=$work/pristine
"$linux/relaydex-demo-node" --drive=C "$pristine" >/dev/null

# A history that a run created starts with the date and time of that run
# (12 bytes): zeroed on both sides before the trees are compared.
withoutCreationTimes() {  # tree
    local history
    for history in "$1"/INTERMAIL/SYSTEM/INBOUND.* "$1"/FD/SYSTEM/INBOUND.HIS "$1"/FD/SYSTEM/INB*.HIS; do
        [[ -f $history && ! -e $pristine/${history#"$1"/} ]] || continue
        head -c 12 /dev/zero | dd of="$history" bs=12 count=1 conv=notrunc status=none
    done
}

compareCase() {  # name, expected exit code of the last run, runs...
    local name=$1 expected=$2
    shift 2
    local side
    for side in linux windows; do
        rm -rf "$work/node"
        cp -a "$pristine" "$work/node"
        runCase "$side" "$work/node" "$@"
        mkdir -p "$work/$side"
        mv "$work/node" "$work/$side/$name"
        local file
        for file in "$work/node".out.* "$work/node".code.*; do
            mv "$file" "$work/$side/$name.${file##*/node.}"
        done
    done
    local l=$work/linux/$name w=$work/windows/$name run
    withoutCreationTimes "$l"
    withoutCreationTimes "$w"
    [[ $(cat "$l.code.$#") == "$expected" ]] ||
        { echo "compare: $name: the Linux run ended with $(cat "$l.code.$#"), not $expected" >&2;
          differing=$((differing + 1)); }
    for ((run = 1; run <= $#; run++)); do
        cmp -s "$l.code.$run" "$w.code.$run" ||
            differs "$name" "exit codes of run $run ($(cat "$l.code.$run") and $(cat "$w.code.$run"))"
        diff <(masked "$l.out.$run") <(masked "$w.out.$run") >&2 ||
            differs "$name" "plain outputs of run $run"
    done
    local log=CONCORD/RELAYDEX.LOG
    if [[ -f $l/$log || -f $w/$log ]]; then
        diff <(masked "$l/$log" 2>&1) <(masked "$w/$log" 2>&1) >&2 || differs "$name" "logs"
    fi
    sameTrees -x RELAYDEX.LOG "$l" "$w" || differs "$name" "files"
    if [[ $expected == 0 ]] && diff -r -q -x RELAYDEX.LOG "$pristine" "$l" >/dev/null; then
        echo "compare: $name: the Linux runs wrote nothing" >&2
        differing=$((differing + 1))
    fi
    echo "compare: $name: done"
}

log='/FC:\CONCORD\RELAYDEX.LOG'
concord='CONCORD=C:\CONCORD'
compareCase ascii-list 0 \
    "$concord TASK=1 -- /NOWAIT $log /L0 /D0" \
    "$concord TASK=2 -- /NOWAIT $log /L0 /D0" \
    "$concord TASK=1 -- /NOWAIT $log /L0 /D0"
compareCase ascii-list-type-trimmed 0 \
    "$concord TASK=1 -- /NOWAIT /TYPE:ASC:1 /MC:\\CALLERS.TXT $log /L0 /D0" \
    "$concord TASK=2 -- /NOWAIT /TYPE:ASC:1 /MC:\\CALLERS.TXT $log /L0 /D0"
compareCase mcmail-detected 0 \
    "$concord TASK=1 MCM=C:\\MCMAIL -- /NOWAIT $log /L0 /D0" \
    "$concord TASK=2 MCM=C:\\MCMAIL -- /NOWAIT $log /L0 /D0" \
    "$concord TASK=2 MCM=C:\\MCMAIL -- /NOWAIT $log /L0 /D0"
compareCase mcmail-type 0 \
    "$concord -- /NOWAIT /T2 /TYPE:MCM /MC:\\MCMAIL $log /L0 /D0"
compareCase intermail-detected 0 \
    "$concord TASK=1 IM=C:\\INTERMAIL -- /NOWAIT $log /L0 /D0" \
    "$concord TASK=2 IM=C:\\INTERMAIL -- /NOWAIT $log /L0 /D0"
compareCase intermail-type 0 \
    "$concord -- /NOWAIT /T2 /TYPE:IM /MC:\\INTERMAIL /SHH $log /L0 /D0"
compareCase frontdoor-detected 0 \
    "$concord FD=C:\\FD -- /NOWAIT $log /L0 /D0" \
    "$concord TASK=2 FD=C:\\FD -- /NOWAIT $log /L0 /D0"
compareCase frontdoor-type 0 \
    "$concord TASK=2 -- /NOWAIT /TYPE:FD /MC:\\FD $log /L0 /D0"
compareCase default-display-level 0 \
    "$concord TASK=1 FD=C:\\FD -- /NOWAIT"
compareCase unknown-switches 5 \
    "$concord TASK=1 -- /NOWAIT /X /TYPE:XYZ $log /L0 /D0"
compareCase no-concord 5 \
    "TASK=1 -- /NOWAIT"
compareCase no-call-on-the-line 4 \
    "$concord TASK=7 MCM=C:\\MCMAIL -- /NOWAIT $log /L0 /D0"

# The readers on the files the Linux converter wrote, named from the node.
readerCase() {  # node, options and files...
    local node=$1
    shift
    local l w lc=0 wc=0
    l=$(cd "$node" && "$linux/relaydex-history" "$@" 2>&1) || lc=$?
    w=$(cd "$node" && env -i PATH=/usr/bin:/bin HOME="$HOME" "${wine_run[@]}" \
        "$windows/relaydex-history.exe" "$@" 2>&1) || wc=$?
    [[ $lc == "$wc" ]] || differs "reader $*" "exit codes ($lc and $wc)"
    [[ $lc == 0 ]] || { echo "compare: reader $*: the Linux reader ended with $lc" >&2;
                        differing=$((differing + 1)); }
    diff <(echo "$l") <(echo "$w") >&2 || differs "reader $*" "outputs"
}
for format in "" --csv --json-lines; do
    readerCase "$work/linux/mcmail-detected" $format MCMAIL/MCMAIL1.INH MCMAIL/MCMAIL2.INH \
        CONCORD/RELAYDEX.001 CONCORD/RELAYDEX.002
    readerCase "$work/linux/intermail-detected" $format INTERMAIL/SYSTEM/INBOUND.HIS \
        INTERMAIL/SYSTEM/INBOUND.002 INTERMAIL/SYSTEM/LASTCALL.IM
    readerCase "$work/linux/frontdoor-detected" $format FD/SYSTEM/INBOUND.HIS \
        FD/SYSTEM/INB2.HIS FD/SYSTEM/LASTCALL.FD FD/SYSTEM/LASTC2.FD
    readerCase "$work/linux/ascii-list" $format LASTCALL.ASC
done
for options in "--json --newest-first" "--html --title Callers_of_the_node" \
    "--line 2 --kind bbs,local --since 1997-04-01 --last 5"; do
    readerCase "$work/linux/mcmail-detected" $options MCMAIL/MCMAIL1.INH MCMAIL/MCMAIL2.INH
done
# Standard input, which Windows would read in text mode: 0x1A and CR LF are data.
# Standard input both as the file itself and as a pipe.
readerStdin() {  # file, options...
    local file=$1 l w lc wc way
    shift
    for way in file pipe; do
        lc=0 wc=0
        if [[ $way == file ]]; then
            l=$("$linux/relaydex-history" "$@" - <"$file" 2>&1) || lc=$?
            w=$(env -i PATH=/usr/bin:/bin HOME="$HOME" "${wine_run[@]}" \
                "$windows/relaydex-history.exe" "$@" - <"$file" 2>&1) || wc=$?
        else
            l=$(cat "$file" | "$linux/relaydex-history" "$@" - 2>&1) || lc=$?
            w=$(cat "$file" | env -i PATH=/usr/bin:/bin HOME="$HOME" "${wine_run[@]}" \
                "$windows/relaydex-history.exe" "$@" - 2>&1) || wc=$?
        fi
        [[ $lc == "$wc" ]] || differs "reader $* - ($way $file)" "exit codes ($lc and $wc)"
        diff <(echo "$l") <(echo "$w") >&2 || differs "reader $* - ($way $file)" "outputs"
    done
}
readerStdin "$work/linux/frontdoor-detected/FD/SYSTEM/INBOUND.HIS" --format frontdoor --csv
# A history whose caller name holds 0x1A, CR and LF.
texts=$work/texts.HIS
cp "$work/linux/mcmail-detected/MCMAIL/MCMAIL1.INH" "$texts"
printf '\x1A\r\n\x1A' | dd of="$texts" bs=1 seek=140 conv=notrunc status=none
readerStdin "$texts" --format mcmail --json-lines
readerCase "$work" --format mcmail texts.HIS
echo "compare: the reader: done"

# The demo tool: the same node bytes, the same listing in the system's own path form.
listing() {  # root of the node as printed, file
    sed -e 's/\r$//' -e "s|$(printf '%s' "$1" | sed 's/[\\|.]/\\&/g')|ROOT|g" -e 's|\\|/|g' "$2"
}
# Both in one directory, so that the listings name the same root.
for drive in "" --drive=C; do
    rm -rf "$work/demo" "$work/demo-linux" "$work/demo-windows"
    mkdir -p "$work/demo"
    (cd "$work/demo" && "$linux/relaydex-demo-node" $drive node >listing)
    mv "$work/demo" "$work/demo-linux"
    mkdir -p "$work/demo"
    (cd "$work/demo" && "${wine_run[@]}" "$windows/relaydex-demo-node.exe" $drive node >listing)
    mv "$work/demo" "$work/demo-windows"
    if [[ -n $drive ]]; then
        sameTrees -x listing "$work/demo-linux" "$work/demo-windows" ||
            differs "demo tool $drive" "nodes"
        diff <(listing "$work/demo/node" "$work/demo-linux/listing") \
            <(listing "$(windowsPath "$work/demo/node")" "$work/demo-windows/listing") >&2 ||
            differs "demo tool $drive" "listings"
    else
        # Without a drive the configurations name the node's native directory,
        # which the listing shows too.
        sameTrees -x FD.SYS -x SETUP.FD -x listing "$work/demo-linux" "$work/demo-windows" ||
            differs "demo tool" "nodes"
    fi
done
echo "compare: the demo tool: done"

if [[ $differing -ne 0 ]]; then
    echo "compare: $differing differences between the Windows and the Linux programs" >&2
    exit 1
fi
echo "compare: the Windows programs wrote the same bytes as the Linux ones"
