# relaydex-node on a demo node whose lines 1 and 2 each have a new call.
#   node_test.sh CASE
source "$(dirname "$0")/common.sh"

readonly nodefile=$site/etc/demo.conf
readonly jurgen='Hamburg' sabine='Sabine Becker (45)' anna='Anna Schmidt (29)'

case_two_lines_once() {
    write_node_file "$nodefile" 'RELAYDEX_LINES="1 2"'
    run_node "$nodefile"
    expect_code 0
    expect_line "relaydex-node: pass 1, line 1"
    expect_line "relaydex-node: pass 1, line 2"
    expect_line "+ Attempting to add entry to McMail's inbound history"
    expect_no_line_starting "relaydex-node: pass 2"
    expect_size "$history1" "$entry_bytes"
    expect_entry "$history1" 1 "$jurgen"
    expect_size "$history2" "$entry_bytes"
    expect_entry "$history2" 1 "$sabine"
}

case_second_pass_adds_nothing() {
    write_node_file "$nodefile" 'RELAYDEX_LINES="1 2"'
    run_node "$nodefile"
    expect_code 0
    local -a before=("$(od -An -tx1 -- "$history1")" "$(od -An -tx1 -- "$history2")")
    run_node "$nodefile"
    expect_code 0
    # An idle pass is one line, not the status lines of every run.
    expect_output "relaydex-node: pass 1, nothing new (already in history: 1 2)"
    [[ $(od -An -tx1 -- "$history1") == "${before[0]}" ]] || fail "history of line 1 changed"
    [[ $(od -An -tx1 -- "$history2") == "${before[1]}" ]] || fail "history of line 2 changed"
}

# The program is a wrapper that, after line 1, appends a new call of line 1
# to the lastcall file, as the BBS would at the end of a call.
case_call_during_a_pass() {
    local wrapper=$site/relaydex-wrapper
    local program
    program=$(dirname "$RELAYDEX_NODE")/relaydex
    cat >"$wrapper" <<EOF
#!/bin/bash
"$program" "\$@"
code=\$?
if [[ " \$* " == *" /T1 "* && ! -e "$site/appended" ]]; then
    touch "$site/appended"
    # The first record is a call of line 1 (Anna Schmidt): she calls again.
    head -c 140 "$node/CONCORD/LASTCALL.DAT" >>"$node/CONCORD/LASTCALL.DAT"
fi
exit \$code
EOF
    chmod +x "$wrapper"
    write_node_file "$nodefile" 'RELAYDEX_LINES="1 2"' "RELAYDEX_PROGRAM=$wrapper"
    run_node "$nodefile"
    expect_code 0
    expect_line "relaydex-node: $node/CONCORD/LASTCALL.DAT changed during pass 1, once more"
    expect_line "relaydex-node: pass 2, line 1"
    # Line 2 had nothing new: its run is told in one line.
    expect_no_line_starting "relaydex-node: pass 2, line 2"
    expect_line "relaydex-node: pass 2, nothing new (already in history: 2)"
    expect_no_line_starting "relaydex-node: pass 3"
    expect_size "$history1" $((2 * entry_bytes))
    expect_entry "$history1" 1 "$jurgen"
    expect_entry "$history1" 2 "$anna"
    expect_size "$history2" "$entry_bytes"
}

# While a line runs, the node file is locked against another relaydex-node.
case_one_run_at_a_time() {
    local wrapper=$site/relaydex-wrapper program
    program=$(dirname "$RELAYDEX_NODE")/relaydex
    cat >"$wrapper" <<EOF
#!/bin/bash
if flock -n "$nodefile" true; then echo "unlocked \$*"; else echo "locked \$*"; fi >>"$site/locks"
exec "$program" "\$@"
EOF
    chmod +x "$wrapper"
    write_node_file "$nodefile" 'RELAYDEX_LINES="1 2"' "RELAYDEX_PROGRAM=$wrapper"
    run_node "$nodefile"
    expect_code 0
    [[ $(cat "$site/locks") == $'locked /NOWAIT /T1\nlocked /NOWAIT /T2' ]] ||
        fail "the node file was not locked during the runs: $(cat "$site/locks")"
    # And free again afterwards.
    flock -n "$nodefile" true || fail "the node file is still locked"
}

case_failing_line() {
    # Each row: lines, more switches, expected code, expected summary. Line 3
    # fails for want of its McMail history.
    local -a rows=(
        '1 3 2||4|relaydex-node: failed lines: 3 (exit code 4)'
        '1 2|/X|5|relaydex-node: failed lines: 1 (exit code 5) 2 (exit code 5)'
    )
    local row lines switches expected summary
    # A call of line 3 (Anna Schmidt's record with its line byte changed).
    local lastcall=$node/CONCORD/LASTCALL.DAT
    { cat "$lastcall"; head -c 105 "$lastcall"; printf '\x03'; head -c 140 "$lastcall" |
        tail -c +107; } >"$site/LASTCALL.DAT"
    mv "$site/LASTCALL.DAT" "$lastcall"
    for row in "${rows[@]}"; do
        IFS='|' read -r lines switches expected summary <<<"$row"
        echo "case: lines $lines, switches '$switches'"
        rm -f "$node"/CONCORD/RELAYDEX.* && : >"$history1" && : >"$history2"
        write_node_file "$nodefile" "RELAYDEX_LINES='$lines'" "RELAYDEX_SWITCHES='$switches'"
        run_node "$nodefile"
        expect_code "$expected"
        expect_line "$summary"
        if [[ $expected -eq 4 ]]; then
            expect_line "? Could not find McMail's inbound history C:\\MCMAIL\\MCMAIL3.INH"
            expect_line "relaydex-node: line 3 ended with exit code 4"
            # The other lines are converted all the same.
            expect_entry "$history1" 1 "$jurgen"
            expect_entry "$history2" 1 "$sabine"
        fi
    done
}

# A line that never had a call is nothing to do, not a failure.
case_line_without_calls() {
    write_node_file "$nodefile" 'RELAYDEX_LINES="1 3"'
    run_node "$nodefile"
    expect_code 0
    expect_line "relaydex-node: pass 1, line 1"
    expect_line "relaydex-node: pass 1, nothing new (no call yet: 3)"
    expect_no_line_starting "relaydex-node: failed lines"
    expect_entry "$history1" 1 "$jurgen"
    write_node_file "$nodefile" 'RELAYDEX_LINES="1 3 7"'
    run_node "$nodefile"
    expect_code 0
    expect_output "relaydex-node: pass 1, nothing new (already in history: 1; no call yet: 3 7)"
}

# The outcome of a run is read from its warnings, also where the node asks
# the converter to show only errors: an idle line and a line without calls
# stay nothing to do, and only the lines asked for are passed on.
case_display_level_above_warnings() {
    write_node_file "$nodefile" 'RELAYDEX_LINES="1 3"' "RELAYDEX_SWITCHES='/D3'"
    run_node "$nodefile"
    expect_code 0
    expect_line "relaydex-node: pass 1, line 1"
    expect_line "relaydex-node: pass 1, nothing new (no call yet: 3)"
    expect_no_line_starting "+ "
    expect_entry "$history1" 1 "$jurgen"
    run_node "$nodefile"
    expect_code 0
    expect_output "relaydex-node: pass 1, nothing new (already in history: 1; no call yet: 3)"
}

# A converter run that hangs is ended at the limit; the other lines go on.
case_hanging_converter() {
    # Each row: the stand-in's way of hanging on line 1.
    local -a rows=(
        'exec sleep 1000'
        "trap '' TERM; while :; do sleep 1; done"
    )
    local row program pid
    for row in "${rows[@]}"; do
        echo "case: $row"
        : >"$history2" && rm -f "$node"/CONCORD/RELAYDEX.* "$site/pid"
        program=$(standin hang 'if [[ " $* " == *" /T1 "* ]]; then
    echo "+ hanging"
    echo $$ >"$site/pid"
    '"$row"'
fi
exec "$real" "$@"')
        write_node_file "$nodefile" 'RELAYDEX_LINES="1 2"' "RELAYDEX_PROGRAM=$program" \
            'RELAYDEX_TIMEOUT_SECONDS=2'
        run_node "$nodefile"
        expect_code 5
        expect_line "+ hanging"
        expect_line "relaydex-node: line 1 was stopped after 2 seconds (RELAYDEX_TIMEOUT_SECONDS)"
        expect_line "relaydex-node: line 1 ended with exit code 5"
        expect_line "relaydex-node: failed lines: 1 (exit code 5)"
        expect_entry "$history2" 1 "$sabine"
        pid=$(cat "$site/pid")
        ! kill -0 "$pid" 2>/dev/null || fail "the hanging run $pid is still there"
    done
}

# A run that found a file locked is made again after a growing delay.
case_locked_retry() {
    # Each row: how many runs find the history locked, the exit code, the
    # runs made, the last line.
    local -a rows=(
        '2|0|3|relaydex-node: pass 1, line 1, run 3'
        '9|4|4|relaydex-node: failed lines: 1 (exit code 4)'
    )
    local row locked expected runs last program
    for row in "${rows[@]}"; do
        IFS='|' read -r locked expected runs last <<<"$row"
        echo "case: $locked locked runs"
        : >"$history1" && rm -f "$node"/CONCORD/RELAYDEX.* "$site/runs"
        program=$(standin locked 'echo run >>"$site/runs"
if (($(wc -l <"$site/runs") <= '"$locked"')); then
    echo "? Unable to open inbound history C:\\MCMAIL\\MCMAIL1.INH, it'"'"'s locked"
    echo "! Operation failed!"
    exit 4
fi
exec "$real" "$@"')
        write_node_file "$nodefile" 'RELAYDEX_LINES=1' "RELAYDEX_PROGRAM=$program" \
            'RELAYDEX_RETRY_SECONDS=0.1'
        run_node "$nodefile"
        expect_code "$expected"
        expect_line "relaydex-node: line 1 found a file locked, once more in 0.1 seconds"
        expect_line "relaydex-node: line 1 found a file locked, once more in 0.2 seconds"
        expect_line "$last"
        [[ $(wc -l <"$site/runs") -eq $runs ]] || fail "$(wc -l <"$site/runs") runs, expected $runs"
        if ((expected == 0)); then
            expect_entry "$history1" 1 "$jurgen"
            expect_no_line_starting "relaydex-node: line 1 ended"
        else
            expect_line "relaydex-node: line 1 found a file locked, once more in 0.4 seconds"
            expect_line "relaydex-node: line 1 ended with exit code 4"
            expect_size "$history1" 0
        fi
    done
}

# --watch converts a call that ends while it runs, and ends on a signal.
case_watch() {
    write_node_file "$nodefile" 'RELAYDEX_LINES=1' 'CONCORD='
    run_node --watch "$nodefile"
    expect_code 5
    expect_line "relaydex-node: --watch needs the lastcall file: the node file $nodefile sets no CONCORD, or its drive is not mapped"

    write_node_file "$nodefile" 'RELAYDEX_LINES="1 2"' 'RELAYDEX_SETTLE_SECONDS=0.2'
    local log=$site/watch.log
    "$RELAYDEX_NODE" --watch "$nodefile" >"$log" 2>&1 &
    local watcher=$!
    local watching="relaydex-node: watching $node/CONCORD/LASTCALL.DAT (a signal or Ctrl+C ends the watch)"
    wait_for grep -qxF "$watching" "$log" || fail "the watch did not start"
    expect_size "$history1" "$entry_bytes"
    # Anna Schmidt calls again on line 1, as the BBS writes it.
    head -c 140 "$node/CONCORD/LASTCALL.DAT" >>"$node/CONCORD/LASTCALL.DAT"
    wait_for size_is "$history1" $((2 * entry_bytes)) ||
        fail "the call was not converted"
    # The round ends with line 2, which has nothing new.
    wait_for grep -qxF "relaydex-node: pass 1, nothing new (already in history: 2)" "$log" ||
        fail "the round of passes did not end"
    kill -TERM "$watcher"
    wait "$watcher"
    code=$?
    output=$(cat "$log")
    expect_code 0
    expect_entry "$history1" 2 "$anna"
    expect_line "relaydex-node: pass 1, line 2"
    expect_line "relaydex-node: the watch of $node/CONCORD/LASTCALL.DAT ends"
    [[ $(grep -c "relaydex-node: pass 1, line 1" "$log") -eq 2 ]] ||
        fail "not two rounds of passes with line 1 converted"
}

# The node file is data as systemd reads it: nothing in it runs, CR LF line
# ends are fine, and the runs get its assignments and nothing else.
case_node_file_syntax() {
    local program
    program=$(standin env 'env >"$site/env"
exec "$real" "$@"')
    mkdir -p "$site/etc"
    printf '%s\r\n' \
        "# comment; and \$(touch $site/comment-ran)" \
        "  ; another comment" \
        "RELAYDEX_DRIVE_C=$node" \
        "CONCORD='C:\\concord'" \
        "MCM=\"C:\\\\MCMAIL\"" \
        "RELAYDEX_LINES=\"1 2\"" \
        "RELAYDEX_WORKDIR=$site" \
        "RELAYDEX_PROGRAM=$program" \
        "NOTE=\$(touch $site/value-ran) \`touch $site/tick-ran\`" >"$nodefile"
    chmod 644 "$nodefile"
    export OUTSIDE=from-the-shell
    run_node "$nodefile"
    unset OUTSIDE
    expect_code 0
    expect_entry "$history1" 1 "$jurgen"
    expect_entry "$history2" 1 "$sabine"
    local ran
    for ran in comment-ran value-ran tick-ran; do
        [[ ! -e $site/$ran ]] || fail "the node file ran a command ($ran)"
    done
    grep -qxF "NOTE=\$(touch $site/value-ran) \`touch $site/tick-ran\`" "$site/env" ||
        fail "NOTE is not kept literally: $(grep NOTE "$site/env")"
    grep -qxF "MCM=C:\\MCMAIL" "$site/env" || fail "MCM: $(grep MCM "$site/env")"
    ! grep -q "^OUTSIDE=" "$site/env" || fail "the caller's environment reached the run"
    ! grep -q $'\r' "$site/env" || fail "a CR reached the run's environment"
}

# Node files that are not taken, each with a message naming the file.
case_refused_node_files() {
    write_node_file "$nodefile" 'RELAYDEX_LINES=1'
    local row
    for row in 664 646 666 2664; do
        echo "case: mode $row"
        chmod "$row" "$nodefile"
        run_node "$nodefile"
        expect_code 5
        expect_line "relaydex-node: the node file $nodefile may be written by others than its owner: chmod go-w $nodefile"
        expect_no_line_starting "relaydex-node: pass"
    done
    chmod 644 "$nodefile"
    mkdir -p "$site/etc/dir.conf"
    mkfifo "$site/etc/fifo.conf"
    ln -s /dev/null "$site/etc/null.conf"
    for row in dir.conf fifo.conf null.conf; do
        echo "case: $row"
        run_node "$site/etc/$row"
        expect_code 5
        expect_line "relaydex-node: the node file $site/etc/$row is not a regular file"
    done
    if ((EUID == 0)); then
        echo "case: another user's file"
        chown 65534 "$nodefile"
        run_node "$nodefile"
        expect_code 5
        expect_line "relaydex-node: the node file $nodefile belongs to user 65534, neither root nor the user running relaydex-node"
    fi
    [[ ! -s $history1 ]] || fail "a line was converted"
}

case_version_and_help() {
    local version
    version=$("$(dirname "$RELAYDEX_NODE")/relaydex" --version)
    local out err
    out=$("$RELAYDEX_NODE" --version 2>"$site/err")
    code=$? output=$out
    expect_code 0
    expect_output "relaydex-node ${version#Relaydex }"
    [[ ! -s $site/err ]] || fail "--version wrote to standard error: $(cat "$site/err")"
    out=$("$RELAYDEX_NODE" --help 2>"$site/err")
    code=$? output=$out
    expect_code 0
    expect_line "Usage: relaydex-node NODEFILE"
    expect_line "       relaydex-node --watch NODEFILE"
    expect_line "       relaydex-node --install-units [--user] NODE"
    [[ ! -s $site/err ]] || fail "--help wrote to standard error: $(cat "$site/err")"
}

# After a pass that converted a call the web page is made anew by
# relaydex-history and put in place whole; an idle pass leaves it alone.
case_web_page() {
    local www=$site/www page=$site/www/callers.html history
    mkdir -p "$www"
    echo "old page" >"$page" && chmod 640 "$page"
    history=$(standin history 'printf "%s\n" "$@" >"$site/history-args"
echo "<p>page of $#</p>"')
    write_node_file "$nodefile" 'RELAYDEX_LINES="1 2"' "RELAYDEX_WEB_PAGE=$page" \
        'RELAYDEX_WEB_CALLS=5' 'RELAYDEX_WEB_TITLE="Who <called>"' \
        "RELAYDEX_HISTORY_PROGRAM=$history"
    run_node "$nodefile"
    expect_code 0
    expect_line "relaydex-node: the web page $page is rewritten"
    [[ $(cat "$page") == "<p>page of 7</p>" ]] || fail "the page holds: $(cat "$page")"
    [[ $(cat "$site/history-args") == "$(printf '%s\n' --html --title "Who <called>" --last 5 \
        "$node/MCMAIL/MCMAIL1.INH" "$node/MCMAIL/MCMAIL2.INH")" ]] ||
        fail "relaydex-history got: $(cat "$site/history-args")"
    [[ $(stat -c %a "$page") == 640 ]] || fail "the page's mode became $(stat -c %a "$page")"
    [[ $(ls "$www") == callers.html ]] || fail "left beside the page: $(ls "$www")"

    echo "case: an idle pass"
    rm "$site/history-args"
    run_node "$nodefile"
    expect_code 0
    expect_output "relaydex-node: pass 1, nothing new (already in history: 1 2)"
    [[ ! -e $site/history-args ]] || fail "the page was made after an idle pass"

    echo "case: relaydex-history fails"
    standin history 'echo "<p>half a pa"; exit 2' >/dev/null
    head -c 140 "$node/CONCORD/LASTCALL.DAT" >>"$node/CONCORD/LASTCALL.DAT"
    run_node "$nodefile"
    expect_code 5
    expect_entry "$history1" 2 "$anna"
    expect_line "relaydex-node: the web page $page stays as it was: relaydex-history ended with exit code 2"
    [[ $(cat "$page") == "<p>page of 7</p>" ]] || fail "the page holds: $(cat "$page")"
    [[ $(ls "$www") == callers.html ]] || fail "left beside the page: $(ls "$www")"
}

# The page made by the real relaydex-history, where it makes pages.
case_web_page_made_by_relaydex_history() {
    local history
    history=$(dirname "$RELAYDEX_NODE")/relaydex-history
    if [[ ! -x $history ]] || ! "$history" --help 2>/dev/null | grep -q -- '--html'; then
        echo "SKIPPED: no relaydex-history with --html beside relaydex-node"
        exit 77
    fi
    local page=$site/www/callers.html
    mkdir -p "$site/www"
    write_node_file "$nodefile" 'RELAYDEX_LINES="1 2"' "RELAYDEX_WEB_PAGE=$page"
    run_node "$nodefile"
    expect_code 0
    expect_line "relaydex-node: the web page $page is rewritten"
    grep -qi '<html' "$page" || fail "no HTML page: $(head -c 200 "$page")"
    grep -q 'Hamburg' "$page" || fail "the page does not show the call of line 1"
    grep -q 'Hannover' "$page" || fail "the page does not show the call of line 2"
}

case_missing_node_file() {
    run_node "$site/etc/none.conf"
    expect_code 5
    expect_line "relaydex-node: no node file $site/etc/none.conf"
    expect_no_line_starting "relaydex-node: pass"
}

# A node file with `setting` is refused with `message`, no line converted.
expect_refused() {
    local setting=$1 message=$2
    echo "case: $setting"
    write_node_file "$nodefile" "$setting"
    run_node "$nodefile"
    expect_code 5
    expect_line "$message"
    expect_no_line_starting "relaydex-node: pass"
}

case_no_lines() {
    local row
    for row in 'RELAYDEX_LINES=' 'RELAYDEX_LINES="  "' '# none'; do
        expect_refused "$row" "relaydex-node: the node file $nodefile names no lines (RELAYDEX_LINES)"
    done
}

case_bad_line() {
    local row
    for row in '1 x' '256' '-1'; do
        expect_refused "RELAYDEX_LINES='$row'" \
            "relaydex-node: the node file $nodefile names a line that is not 0 to 255: ${row##* }"
    done
    [[ ! -s $history1 ]] || fail "a line was converted"
}

# The installed example, with only the drive and the work directory changed
# and McMail's line taken out of its comment, fits the demo node's layout.
case_example_file() {
    : "${RELAYDEX_NODE_EXAMPLE:?}"
    mkdir -p "$site/etc"
    ! grep -q '^\(MCM\|IM\|FD\)=' "$RELAYDEX_NODE_EXAMPLE" || fail "the example sets a mailer"
    sed -e "s|^RELAYDEX_DRIVE_C=.*|RELAYDEX_DRIVE_C=$node|" \
        -e "s|^RELAYDEX_WORKDIR=.*|RELAYDEX_WORKDIR=$site|" \
        -e "s|^#MCM=|MCM=|" "$RELAYDEX_NODE_EXAMPLE" >"$nodefile"
    run_node "$nodefile"
    expect_code 0
    expect_entry "$history1" 1 "$jurgen"
    expect_entry "$history2" 1 "$sabine"
}

case_usage() {
    local usage="Usage: relaydex-node NODEFILE"
    # Each row: the arguments separated by ",", the expected code and line.
    local -a rows=(
        ";5;$usage"
        "--help;0;$usage"
        "-h;0;$usage"
        "--colour;5;$usage"
        "a.conf,b.conf;5;$usage"
        "--install-units;5;$usage"
        "--install-units,--user;5;$usage"
        "--install-units,a b;5;relaydex-node: a node name is letters, digits, _ . and -: a b"
        "--watch;5;$usage"
        "--watch,a.conf,b.conf;5;$usage"
    )
    local row arguments expected line
    local -a args
    for row in "${rows[@]}"; do
        echo "case: $row"
        IFS=';' read -r arguments expected line <<<"$row"
        IFS=',' read -ra args <<<"$arguments"
        run_node "${args[@]}"
        expect_code "$expected"
        expect_line "$line"
    done
}

"case_${1//-/_}"
finish
