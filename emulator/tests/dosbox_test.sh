# A BBS node under a real DOS emulator: DOSBox, headless, has the demo node
# as C:. A DOS batch file ends a call as the BBS would (a new LASTCALL.DAT
# copied in), relaydex-node converts it on the host, and a second DOSBox
# session copies the history back out, so DOS sees what was written under
# the names it uses.
source "$(dirname "$0")/common.sh"

command -v dosbox >/dev/null || {
    echo "SKIPPED: dosbox is not installed (scripts/install-prerequisites installs it)"
    exit 77
}
export HOME=$site/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
mkdir -p "$HOME"
readonly nodefile=$site/demo.conf

# Writes a DOS batch file (CR LF lines) from the arguments.
dos_batch() {
    local file=$1 line
    shift
    for line in "$@"; do printf '%s\r\n' "$line"; done >"$file"
}

# One headless DOSBox session with the node as C: that calls C:\$1 and ends.
dosbox_session() {
    local batch=$1
    cat >"$site/dosbox.conf" <<EOF
[sdl]
fullscreen=false
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$node"
c:
call C:\\$batch
exit
EOF
    timeout 60 dosbox -conf "$site/dosbox.conf" >"$site/dosbox-$batch.log" 2>&1
}

write_node_file "$nodefile" 'RELAYDEX_LINES=1'
run_node "$nodefile"
expect_code 0
expect_entry "$history1" 1 "Hamburg"

# The BBS's next call: line 1 again, Anna Schmidt, whose earlier call is the
# first record.
mkdir -p "$node/PREPARED"
{ cat "$node/CONCORD/LASTCALL.DAT"; head -c 140 "$node/CONCORD/LASTCALL.DAT"; } \
    >"$node/PREPARED/LASTCALL.DAT"
dos_batch "$node/BBSCALL.BAT" \
    '@ECHO OFF' \
    'ECHO ran > C:\PROBE.TXT' \
    'COPY C:\PREPARED\LASTCALL.DAT C:\CONCORD\LASTCALL.DAT'
dosbox_session BBSCALL.BAT
if [[ ! -e $node/PROBE.TXT ]]; then
    echo "SKIPPED: dosbox does not run headless here; its output:"
    cat "$site/dosbox-BBSCALL.BAT.log"
    exit 77
fi
cmp -s "$node/PREPARED/LASTCALL.DAT" "$node/CONCORD/LASTCALL.DAT" ||
    fail "the DOS batch did not write LASTCALL.DAT"

run_node "$nodefile"
expect_code 0
expect_line "+   Name  : Anna Schmidt"
expect_size "$history1" $((2 * entry_bytes))
expect_entry "$history1" 2 "Anna Schmidt (29)"

dos_batch "$node/READBACK.BAT" \
    '@ECHO OFF' \
    'COPY /B C:\MCMAIL\MCMAIL1.INH C:\SEEN.INH' \
    'DIR C:\CONCORD > C:\SEENDIR.TXT'
dosbox_session READBACK.BAT
cmp -s "$history1" "$node/SEEN.INH" || fail "DOS does not see the history as written"
grep -qa '^RELAYDEX *001 *140 ' "$node/SEENDIR.TXT" ||
    fail "DOS does not list the info file RELAYDEX.001 of 140 bytes:"$'\n'"$(cat "$node/SEENDIR.TXT")"
finish
