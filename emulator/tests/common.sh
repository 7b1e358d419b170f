# Shared by the relaydex-node tests: a demo node in a fresh directory and the
# checks. RELAYDEX_NODE, RELAYDEX_DEMO_NODE and RELAYDEX_UNIT_TEMPLATES come
# from CTest.
set -u

: "${RELAYDEX_NODE:?}" "${RELAYDEX_DEMO_NODE:?}" "${RELAYDEX_UNIT_TEMPLATES:?}"
readonly entry_bytes=202 # one McMail history entry
failures=0

site=$(mktemp -d "${TMPDIR:-/tmp}/relaydex-node-test-XXXXXX")
trap 'rm -rf "$site"' EXIT
"$RELAYDEX_DEMO_NODE" "$site/node" >/dev/null || {
    echo "cannot write the demo node" >&2
    exit 1
}
readonly node=$site/node
readonly history1=$node/MCMAIL/MCMAIL1.INH
readonly history2=$node/MCMAIL/MCMAIL2.INH

# A node file: C: is the demo node, McMail the mailer; the arguments are
# more lines for it.
#   write_node_file FILE [NAME=value...]
write_node_file() {
    local file=$1
    shift
    mkdir -p "$(dirname "$file")"
    {
        echo "# demo node"
        echo "RELAYDEX_DRIVE_C=$node"
        # Lower case on purpose: found as the program finds it.
        echo "CONCORD='C:\\concord'"
        echo "MCM='C:\\MCMAIL'"
        echo "RELAYDEX_WORKDIR=$site"
        printf '%s\n' "$@"
    } >"$file"
    # Whatever the umask: a node file others may write is refused.
    chmod 644 "$file"
}

# Runs relaydex-node with the output in $output and the exit code in $code.
run_node() {
    output=$("$RELAYDEX_NODE" "$@" 2>&1)
    code=$?
}

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

expect_code() {
    [[ $code -eq $1 ]] || fail "exit code $code, expected $1; output:"$'\n'"$output"
}

expect_line() {
    grep -qxF -- "$1" <<<"$output" || fail "no line '$1' in the output:"$'\n'"$output"
}

# The output is exactly these lines.
expect_output() {
    local expected
    expected=$(printf '%s\n' "$@")
    [[ $output == "$expected" ]] || fail "the output is not:"$'\n'"$expected"$'\n'"but:"$'\n'"$output"
}

# Waits (a bounded number of tries) until the command succeeds.
wait_for() {
    local tries=0
    until "$@"; do
        tries=$((tries + 1))
        ((tries < 600)) || return 1
        sleep 0.05
    done
}

# A stand-in for relaydex at $site/standin/NAME: the script body given,
# with $real the real program.
#   standin NAME BODY
standin() {
    mkdir -p "$site/standin"
    local file=$site/standin/$1
    {
        echo '#!/bin/bash'
        echo "real=$(dirname "$RELAYDEX_NODE")/relaydex"
        echo "site=$site"
        printf '%s\n' "$2"
    } >"$file"
    chmod +x "$file"
    echo "$file"
}

expect_no_line_starting() {
    ! grep -qF -- "$1" <<<"$output" || fail "a line with '$1' in the output:"$'\n'"$output"
}

size_is() {
    [[ $(stat -c %s -- "$1") -eq $2 ]]
}

expect_size() {
    local size
    size=$(stat -c %s -- "$1")
    [[ $size -eq $2 ]] || fail "$1 holds $size bytes, expected $2"
}

# The history entry number `n` (from 1) of a McMail history holds `text`.
expect_entry() {
    local file=$1 n=$2 text=$3
    tail -c +$(((n - 1) * entry_bytes + 1)) -- "$file" | head -c "$entry_bytes" |
        grep -qaF -- "$text" || fail "entry $n of $file does not hold '$text'"
}

finish() {
    if ((failures > 0)); then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "passed"
    exit 0
}
