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

# lines NAME FILE:LINE...: a source tree whose FILE holds LINE as it is.
lines() {
    local dir="$work/$1"
    shift
    mkdir -p "$dir"
    local pair file
    for pair in "$@"; do
        file=${pair%%:*}
        mkdir -p "$dir/$(dirname "$file")"
        printf '%s\n' "${pair#*:}" >>"$dir/$file"
    done
    echo "$dir"
}

expect() {  # expect pass|fail NAME EXCEPTIONS FILE:HEADER...
    local want=$1 name=$2 exceptions=$3
    shift 3
    local dir
    dir=$("${make:-tree}" "$name" "$@")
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

# The system's headers and the environment: in per-system files only.
make=lines
expect fail posix-header-in-a-portable-platform-header "" "platform/files.h:#include <unistd.h>"
expect fail sys-header-in-run "" "run/a.cpp:#include <sys/stat.h>"
expect fail fcntl-in-mailer "" "mailer/m.cpp:#  include <fcntl.h>"
expect fail poll-in-status "" "status/s.cpp:#include <poll.h>"
expect fail dirent-in-node "" "node/n.cpp:#include <dirent.h>"
expect fail termios-in-tools "" "tools/t.cpp:#include <termios.h>"
expect fail signal-h-in-codecs "" "codecs/c.cpp:#include <signal.h>"
expect fail linux-header-in-bbsdata "" "bbsdata/b.cpp:#include <linux/fs.h>"
expect fail getenv-in-app "" 'app/main.cpp:    const char* home = std::getenv("HOME");'
expect fail setenv-in-run "" 'run/r.cpp:setenv("TZ", "UTC", 1);'
expect fail unsetenv-in-node "" 'node/n.cpp:    ::unsetenv("X");'
expect fail environ-in-platform "" "platform/p.cpp:extern char** environ;"
expect fail getenv-in-a-tool "" 'tools/t.cpp:auto v = getenv ("X");'
expect fail windows-header-in-run "" "run/a.cpp:#include <windows.h>"
expect fail one-bad-among-posix-files "" "platform/files_posix.cpp:#include <unistd.h>" \
    "platform/console.cpp:#include <unistd.h>"
expect fail posix-header-in-a-windows-file "" "platform/output_windows.cpp:#include <fcntl.h>"
expect fail windows-header-in-a-posix-file "" "node/host_posix.cpp:#include <windows.h>"
expect fail a-known-posix-exception-that-is-gone "run/a.cpp -> <unistd.h>" "run/a.cpp:#include <cstdio>"
expect fail a-known-header-does-not-let-getenv-through "run/a.cpp -> <unistd.h>" \
    "run/a.cpp:#include <unistd.h>" 'run/a.cpp:const char* t = getenv("TMPDIR");'
expect pass per-system-files-and-exempt-folders "" "platform/files_posix.cpp:#include <unistd.h>" \
    "platform/dos_paths_posix.h:#include <sys/stat.h>" "run/error_trap_posix.cpp:#include <signal.h>" \
    'node/host_posix.cpp:    ::setenv(name, value, 1);' 'platform/process_posix.cpp:getenv(name)' \
    "tests/t.cpp:#include <unistd.h>" 'tests/t.cpp:    ::setenv("TMPDIR", "/x", 1);' \
    "bench/floor/floor.cpp:#include <fcntl.h>" "platform/files_windows.cpp:#include <windows.h>" \
    'platform/process_windows.cpp:_wgetenv(L"X"); getenv("Y");'
expect pass standard-headers-and-words-that-are-no-calls "" "platform/p.cpp:#include <csignal>" \
    "run/a.cpp:#include <cstdlib>" "run/a.cpp:#include <time.h>" \
    "run/a.cpp:// not read with getenv(), but through the platform" \
    'run/a.cpp:const char* help = "set it with setenv(";' \
    'run/a.cpp:const auto tmp = run.env.get("TMPDIR");' \
    "node/n.cpp:run.environment = settings.environment;" "node/n.cpp:EnvironmentFile file;"
expect pass a-known-posix-exception "history/s.cpp -> <fcntl.h>" "history/s.cpp:#include <fcntl.h>"
expect pass a-known-environment-exception "history/s.cpp -> getenv" 'history/s.cpp:getenv("X");'

exit $failed
