#!/usr/bin/env bash
# Builds the Debian package with scripts/package and checks what it holds, its
# control fields, the stripped programs' line tables and lintian's verdict.
#   package_test.sh SOURCE_DIR BUILD_DIR
set -u
readonly source_dir=$1 build=$2
failures=0

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

for tool in dpkg-deb dpkg-shlibdeps lintian file objcopy readelf; do
    command -v "$tool" >/dev/null || {
        echo "SKIPPED: $tool is not installed (scripts/install-prerequisites installs it)"
        exit 77
    }
done

site=$(mktemp -d "${TMPDIR:-/tmp}/relaydex-package-test-XXXXXX")
trap 'rm -rf "$site"' EXIT

version=$(sed -n 's/^project(relaydex VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
arch=$(dpkg --print-architecture)
readonly deb=$site/out/relaydex_${version}-1_${arch}.deb
"$source_dir/scripts/package" "$site/out" "$build" >"$site/package.log" 2>&1 || {
    cat "$site/package.log" >&2
    echo "FAILED: scripts/package failed" >&2
    exit 1
}
[[ -f $deb ]] || {
    echo "FAILED: no $(basename "$deb") in the output directory: $(ls "$site/out")" >&2
    exit 1
}

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == relaydex ]] || fail "Package: $(field Package)"
[[ $(field Version) == "${version}-1" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
# relaydex-history links the C and C++ runtimes dynamically; dpkg-shlibdeps
# found them.
depends=$(field Depends)
for library in libc6 libstdc++6 libgcc-s1; do
    sed 's/, /\n/g' <<<"$depends" | grep -q "^$library (>= [0-9][^)]*)$" ||
        fail "Depends lacks $library: $depends"
done

# The files, their modes and owners: the expected list is made from the
# sources, so that a new manual page or unit must reach the package too.
expected=(
    "-rwxr-xr-x usr/bin/relaydex"
    "-rwxr-xr-x usr/bin/relaydex-history"
    "-rwxr-xr-x usr/bin/relaydex-node"
    "-rwxr-xr-x usr/bin/relaydex-demo-node"
    "-rw-r--r-- usr/share/doc/relaydex/README.md"
    "-rw-r--r-- usr/share/doc/relaydex/copyright"
    "-rw-r--r-- usr/share/doc/relaydex/changelog.Debian.gz"
    "-rw-r--r-- usr/share/relaydex/node.conf.example"
)
for page in "$source_dir"/docs/*.[1-8]; do
    name=$(basename "$page")
    expected+=("-rw-r--r-- usr/share/man/man${name##*.}/$name.gz")
done
units=()
for template in "$source_dir"/emulator/systemd/*.in; do
    unit=$(basename "$template" .in)
    units+=("$unit")
    expected+=("-rw-r--r-- usr/lib/systemd/system/$unit" "-rw-r--r-- usr/lib/systemd/user/$unit"
        "-rw-r--r-- usr/share/relaydex/systemd/$unit")
done
dpkg-deb -c "$deb" >"$site/contents"
listed=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $1, $6 }' "$site/contents" | sort)
for entry in "${expected[@]}"; do
    grep -qxF -- "$entry" <<<"$listed" || fail "not in the package (mode, path): $entry"
done
while read -r mode path; do
    case $path in
    usr/lib/debug/usr/bin/*.debug) [[ $mode == -rw-r--r-- ]] || fail "$mode $path" ;;
    *) printf '%s\n' "${expected[@]}" | grep -qxF -- "$mode $path" || fail "unexpected: $mode $path" ;;
    esac
done <<<"$listed"
awk '$2 != "root/root" { print "not owned by root: " $0 }' "$site/contents" | grep . >&2 &&
    fail "files not owned by root"

root=$site/root
dpkg-deb -x "$deb" "$root"

# The units run the packaged relaydex-node.
for unit in "${units[@]}"; do
    for manager in system user; do
        file=$root/usr/lib/systemd/$manager/$unit
        if [[ $unit == *.service ]]; then
            grep -q '^ExecStart=/usr/bin/relaydex-node ' "$file" ||
                fail "$file does not run /usr/bin/relaydex-node: $(grep ExecStart "$file")"
        fi
    done
done

# The copyright file in the machine-readable format, the licence as LICENSE
# has it.
copyright=$root/usr/share/doc/relaydex/copyright
head -1 "$copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright: no Format line"
holder=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
grep -qxF "Copyright: $holder" "$copyright" || fail "copyright does not name $holder"
grep -qxF 'License: Expat' "$copyright" || fail "copyright: no License: Expat"
sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' >"$site/license"
tail -n +5 "$source_dir/LICENSE" | diff - "$site/license" >&2 ||
    fail "the licence in copyright differs from LICENSE"
zcat "$root/usr/share/doc/relaydex/changelog.Debian.gz" | head -1 |
    grep -q "^relaydex (${version}-1) " || fail "changelog.Debian has no entry for ${version}-1"

# Stripped programs, each with a debug link to its line tables.
for program in "$root"/usr/bin/*; do
    name=$(basename "$program")
    file -b "$program" | grep -q 'ELF' || continue
    file -b "$program" | grep -q ', stripped' || fail "$name is not stripped"
    link=$(readelf --string-dump=.gnu_debuglink "$program" 2>/dev/null | awk '/\]/ { print $3; exit }')
    [[ $link == "$name.debug" ]] || fail "$name links to '$link', not $name.debug"
    readelf -S "$root/usr/lib/debug/usr/bin/$name.debug" 2>/dev/null | grep -q '\.debug_line' ||
        fail "$name.debug holds no line tables"
done
output=$("$root/usr/bin/relaydex" --version) && [[ $output == "Relaydex $version" ]] ||
    fail "the packaged relaydex --version: $output"
output=$("$root/usr/bin/relaydex-demo-node" --version) &&
    [[ $output == "relaydex-demo-node $version" ]] ||
    fail "the packaged relaydex-demo-node --version: $output"

# The error trap names source lines from the debug file where it lies once
# installed: /usr/lib/debug/ followed by the program's path. A private mount
# namespace lays it there for the extracted program; SIGABRT comes with the
# run's first flock, so the chain is the same every time.
trap_chain() {
    local node=$site/node
    rm -rf "$node" "$root/usr/bin/RELAYDEX.ERR"
    "$root/usr/bin/relaydex-demo-node" "$node" >/dev/null
    (cd "$node" && CONCORD=$node/CONCORD TASK=1 strace -o /dev/null -e trace=flock \
        -e inject=flock:signal=SIGABRT "$root/usr/bin/relaydex" /NOWAIT >/dev/null 2>&1)
    grep -a '^CalledBy=' "$root/usr/bin/RELAYDEX.ERR" | tr -d '\r' | tr '\n' ' '
}
if ! command -v strace >/dev/null || ! unshare -m true 2>/dev/null; then
    echo "not checked: the error trap's lines from the debug file (needs strace and unshare -m)"
else
    export -f trap_chain
    export site root
    without=$(trap_chain)
    [[ $without == "CalledBy=MAIN(0) " ]] || fail "without its debug file the chain is '$without'"
    with=$(unshare -m bash -c '
        mkdir -p /usr/lib/debug && mount -t tmpfs none /usr/lib/debug &&
        mkdir -p "/usr/lib/debug$root/usr/bin" &&
        cp "$root/usr/lib/debug/usr/bin/relaydex.debug" "/usr/lib/debug$root/usr/bin/" &&
        trap_chain')
    [[ $with =~ ^CalledBy=CONC2MAILE\([1-9][0-9]*\)\ CalledBy=MAIN\([1-9][0-9]*\)\ $ ]] ||
        fail "with its debug file the chain is '$with'"
fi

# lintian: no error, and only the warnings below, each for its reason.
allowed=(
    # The line tables ship with the programs: the error trap names source
    # lines on every node, not only where a debug package is installed.
    "W: relaydex: debug-suffix-not-dbg [usr/lib/debug/usr/]"
    # The package is not uploaded to Debian: there is no bug to close.
    "W: relaydex: initial-upload-closes-no-bugs [usr/share/doc/relaydex/changelog.Debian.gz:1]"
    # relaydex is a static PIE on purpose (no dynamic loading after each
    # call); lintian takes a PIE without needed libraries for a library.
    "W: relaydex: shared-library-lacks-prerequisites [usr/bin/relaydex]"
)
lintian "$deb" >"$site/lintian" 2>&1
while IFS= read -r line; do
    [[ $line == [EW]:* ]] || continue
    if [[ $line =~ ^W:\ relaydex:\ no-manual-page\ \[usr/bin/([^]]+)\]$ ]] &&
        ! compgen -G "$source_dir/docs/${BASH_REMATCH[1]}.[1-8]" >/dev/null; then
        echo "lintian (no page in docs/ yet): $line"
        continue
    fi
    printf '%s\n' "${allowed[@]}" | grep -qxF -- "$line" || fail "lintian: $line"
done <"$site/lintian"
cat "$site/lintian"

((failures == 0)) || {
    echo "$failures check(s) failed" >&2
    exit 1
}
echo "the package $(basename "$deb") holds what it should"
