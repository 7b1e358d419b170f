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
    expect_line "? Last call on line 1 already in history, skipped"
    expect_line "? Last call on line 2 already in history, skipped"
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
    expect_line "relaydex-node: pass 2, line 2"
    expect_line "? Last call on line 2 already in history, skipped"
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
    # Each row: lines, more switches, expected code, expected summary.
    local -a rows=(
        '1 3 2||4|relaydex-node: failed lines: 3 (exit code 4)'
        '1 2|/X|5|relaydex-node: failed lines: 1 (exit code 5) 2 (exit code 5)'
    )
    local row lines switches expected summary
    for row in "${rows[@]}"; do
        IFS='|' read -r lines switches expected summary <<<"$row"
        echo "case: lines $lines, switches '$switches'"
        rm -f "$node"/CONCORD/RELAYDEX.* && : >"$history1" && : >"$history2"
        write_node_file "$nodefile" "RELAYDEX_LINES='$lines'" "RELAYDEX_SWITCHES='$switches'"
        run_node "$nodefile"
        expect_code "$expected"
        expect_line "$summary"
        if [[ $expected -eq 4 ]]; then
            expect_line "relaydex-node: line 3 ended with exit code 4"
            # The other lines are converted all the same.
            expect_entry "$history1" 1 "$jurgen"
            expect_entry "$history2" 1 "$sabine"
        fi
    done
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

# The installed example, with only the drive and the work directory changed,
# fits the demo node's layout.
case_example_file() {
    : "${RELAYDEX_NODE_EXAMPLE:?}"
    mkdir -p "$site/etc"
    sed -e "s|^RELAYDEX_DRIVE_C=.*|RELAYDEX_DRIVE_C=$node|" \
        -e "s|^RELAYDEX_WORKDIR=.*|RELAYDEX_WORKDIR=$site|" "$RELAYDEX_NODE_EXAMPLE" >"$nodefile"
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
