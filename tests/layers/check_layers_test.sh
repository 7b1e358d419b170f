#!/usr/bin/env bash
# scripts/check-layers on small trees made here: it must fail on each kind of
# upward include and pass on includes that point down.
set -uo pipefail
check=${1:?"usage: $0 path/to/check-layers"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# tree NAME FILE:HEADER...: a source tree whose FILE includes HEADER.
tree() {
    local dir="$work/$1"
    shift
    mkdir -p "$dir"
    local pair file header
    for pair in "$@"; do
        file=${pair%%:*}
        header=${pair#*:}
        mkdir -p "$dir/$(dirname "$file")"
        echo "#include \"$header\"" >>"$dir/$file"
    done
    echo "$dir"
}

expect() {  # expect pass|fail NAME EXCEPTIONS FILE:HEADER...
    local want=$1 name=$2 exceptions=$3
    shift 3
    local dir
    dir=$(tree "$name" "$@")
    printf '%s\n' "$exceptions" >"$dir/exceptions"
    if "$check" "$dir" "$dir/exceptions" >"$dir/out" 2>&1; then got=pass; else got=fail; fi
    if [ "$got" != "$want" ]; then
        echo "FAILED: $name: expected $want, got $got"
        cat "$dir/out"
        failed=1
    fi
}

expect fail codecs-to-run "" codecs/a.cpp:run/run.h
expect fail status-to-run "" status/a.cpp:run/run.h
expect fail platform-to-codecs "" platform/a.h:codecs/text.h
expect fail codecs-to-status "" codecs/a.cpp:status/status_line.h
expect fail bbsdata-to-mailer "" bbsdata/a.cpp:mailer/writers.h
expect fail mailer-to-bbsdata "" mailer/a.h:bbsdata/caller_record.h
expect fail run-to-app "" run/a.cpp:app/main.h
expect fail platform-to-tools "" platform/a.cpp:tools/demo_node.h
expect fail codecs-to-history "" codecs/a.cpp:history/output.h
expect fail records-to-mailer "" records/r.h:mailer/writers.h
expect fail status-to-records "" status/s.h:records/caller_record.h
expect fail app-to-history "" app/main.cpp:history/history.h
expect fail node-to-app "" node/n.cpp:app/main.h
expect fail history-to-node "" history/h.cpp:node/node.h
expect fail codecs-to-node "" codecs/c.cpp:node/node.h
expect fail one-bad-among-good "" run/a.cpp:status/s.h codecs/b.cpp:bbsdata/x.h
expect pass downward "" app/main.cpp:run/entry.h run/a.cpp:bbsdata/b.h run/a.cpp:mailer/m.h \
    run/a.cpp:platform/p.h bbsdata/b.cpp:status/s.h mailer/m.cpp:codecs/c.h \
    status/s.cpp:platform/p.h codecs/c.cpp:platform/p.h platform/p.cpp:platform/q.h \
    codecs/c.cpp:c.h history/h.cpp:mailer/m.h history/h.cpp:run/r.h \
    node/n.cpp:platform/files.h node/n.cpp:status/s.h bbsdata/b.h:records/r.h \
    mailer/m.h:records/r.h records/r.h:codecs/c.h
expect pass exempt-folders "" tests/run/t.cpp:run/run.h tools/x.cpp:mailer/m.h bench/b.cpp:app/a.h
expect pass a-known-exception "status/a.cpp -> run/run.h" status/a.cpp:run/run.h
expect fail a-known-exception-that-is-gone "status/a.cpp -> run/run.h" status/a.cpp:status/b.h
expect fail a-new-one-beside-a-known-one "status/a.cpp -> run/run.h" status/a.cpp:run/run.h \
    status/b.cpp:run/run.h

exit $failed
