# The systemd units that `relaydex-node --install-units` writes for a demo
# node, checked by systemd-analyze for the system's and a user's manager.
#   units_test.sh system|user|unmapped-drive|concord-forms|installed
source "$(dirname "$0")/common.sh"

export HOME=$site/home XDG_CONFIG_HOME=$site/home/.config XDG_RUNTIME_DIR=$site/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
readonly unitdir=$XDG_CONFIG_HOME/systemd/user
readonly nodefile=$XDG_CONFIG_HOME/relaydex/demo.conf

need_analyze() {
    command -v systemd-analyze >/dev/null || {
        echo "SKIPPED: systemd-analyze is not installed"
        exit 77
    }
}

# Instances of the templates beside them, as systemd-analyze verify takes them.
verify() {
    local scope=$1 dir=$2
    ln -sf relaydex-node@.service "$dir/relaydex-node@demo.service"
    ln -sf relaydex-node@.path "$dir/relaydex-node@demo.path"
    ln -sf relaydex-node@.timer "$dir/relaydex-node@demo.timer"
    local -a args=(verify --man=no)
    [[ $scope == user ]] && args=(--user "${args[@]}")
    output=$(systemd-analyze "${args[@]}" "$dir/relaydex-node@demo.path" \
        "$dir/relaydex-node@demo.timer" "$dir/relaydex-node@demo.service" 2>&1)
    code=$?
    expect_code 0
    # It warns of a setting it ignores, yet exits 0.
    [[ -z $output ]] || fail "systemd-analyze found fault with the units:"$'\n'"$output"
}

install_units() {
    write_node_file "$nodefile" 'RELAYDEX_LINES="1 2"'
    run_node --install-units --user demo
    expect_code 0
    # The drop-in names the file that exists, in its own case.
    local dropin=$unitdir/relaydex-node@demo.path.d/lastcall.conf
    grep -qxF "PathModified=$node/CONCORD/LASTCALL.DAT" "$dropin" ||
        fail "$dropin does not watch $node/CONCORD/LASTCALL.DAT"
    expect_line "relaydex-node: now run: systemctl --user daemon-reload && systemctl --user enable --now relaydex-node@demo.path relaydex-node@demo.timer"
    # A start that hangs ends, and the path unit watches again.
    grep -qx 'TimeoutStartSec=[0-9]\+min' "$unitdir/relaydex-node@.service" ||
        fail "the service sets no TimeoutStartSec"
}

case_system() {
    need_analyze
    install_units
    verify system "$unitdir"
}

case_user() {
    need_analyze
    install_units
    verify user "$unitdir"
}

case_unmapped_drive() {
    write_node_file "$nodefile" 'RELAYDEX_LINES=1' "CONCORD='D:\\CONCORD'"
    run_node --install-units --user demo
    expect_code 5
    expect_line "relaydex-node: the drive of CONCORD=D:\\CONCORD is not mapped (RELAYDEX_DRIVE_x)"
    [[ ! -e $unitdir ]] || fail "units written for an unmapped drive"
}

# The drop-in names the lastcall file the program reads, whichever way
# CONCORD names it.
case_concord_forms() {
    local -a rows=(
        "C:\\concord"
        "c:/Concord/"
        "$node/concord"
        "node/concord"
        "/C$node/concord"
    )
    local row dropin=$unitdir/relaydex-node@demo.path.d/lastcall.conf
    for row in "${rows[@]}"; do
        echo "case: $row"
        if [[ $row == /C* ]]; then
            # A /C switch wins over CONCORD, as in the program.
            write_node_file "$nodefile" 'RELAYDEX_LINES=1' "CONCORD=/nowhere" \
                "RELAYDEX_SWITCHES='$row'"
        else
            write_node_file "$nodefile" 'RELAYDEX_LINES=1' "CONCORD='$row'"
        fi
        run_node --install-units --user demo
        expect_code 0
        grep -qxF "PathModified=$node/CONCORD/LASTCALL.DAT" "$dropin" ||
            fail "for CONCORD $row: $(grep PathModified "$dropin")"
        # relaydex-node itself reads the same file.
        run_node "$nodefile"
        expect_code 0
        expect_no_line_starting "the lastcall file is not known"
    done
}

# The installed script and units name the installed places.
case_installed() {
    need_analyze
    local prefix=$site/prefix build
    build=$(dirname "$RELAYDEX_NODE")
    cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
    [[ -x $prefix/bin/relaydex-node && -x $prefix/bin/relaydex ]] || fail "programs not installed"
    [[ -f $prefix/share/relaydex/node.conf.example ]] || fail "no node file example"
    [[ -f $prefix/share/man/man1/relaydex-node.1 ]] || fail "no manual page of relaydex-node"
    grep -qxF "ExecStart=$prefix/bin/relaydex-node %E/relaydex/%i.conf" \
        "$prefix/share/relaydex/systemd/relaydex-node@.service" ||
        fail "the installed service does not run $prefix/bin/relaydex-node"
    write_node_file "$nodefile" 'RELAYDEX_LINES="1 2"'
    output=$("$prefix/bin/relaydex-node" --install-units --user demo 2>&1)
    code=$?
    expect_code 0
    local unit
    for unit in relaydex-node@.service relaydex-node@.path relaydex-node@.timer; do
        cmp -s "$prefix/share/relaydex/systemd/$unit" "$unitdir/$unit" ||
            fail "$unit is not the installed one"
    done
    verify user "$unitdir"
    # The installed relaydex-node runs the installed program.
    output=$("$prefix/bin/relaydex-node" "$nodefile" 2>&1)
    code=$?
    expect_code 0
    expect_entry "$history1" 1 "Hamburg"
}

"case_${1//-/_}"
finish
