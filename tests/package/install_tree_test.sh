#!/usr/bin/env bash
# `cmake --install` of a build folder, staged with DESTDIR and into a prefix of its own:
# each lays out exactly this tree, with the modes a package needs.
#     install_tree_test.sh BUILD_FOLDER
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

expected="drwxr-xr-x bin
-rwxr-xr-x bin/pelto
drwxr-xr-x share
drwxr-xr-x share/applications
-rw-r--r-- share/applications/pelto.desktop
drwxr-xr-x share/doc
drwxr-xr-x share/doc/pelto
-rw-r--r-- share/doc/pelto/changelog.gz
-rw-r--r-- share/doc/pelto/copyright
drwxr-xr-x share/icons
drwxr-xr-x share/icons/hicolor
drwxr-xr-x share/icons/hicolor/16x16
drwxr-xr-x share/icons/hicolor/16x16/apps
-rw-r--r-- share/icons/hicolor/16x16/apps/pelto.png
drwxr-xr-x share/icons/hicolor/32x32
drwxr-xr-x share/icons/hicolor/32x32/apps
-rw-r--r-- share/icons/hicolor/32x32/apps/pelto.png
drwxr-xr-x share/icons/hicolor/48x48
drwxr-xr-x share/icons/hicolor/48x48/apps
-rw-r--r-- share/icons/hicolor/48x48/apps/pelto.png
drwxr-xr-x share/man
drwxr-xr-x share/man/man1
-rw-r--r-- share/man/man1/pelto.1.gz"

failed=0
# The tree below `folder`, one "mode path" line each, against the list above.
compare() {
    local what=$1 folder=$2 actual
    actual=$(cd "$folder" && find . -mindepth 1 -printf '%M %P\n' | LC_ALL=C sort -k2)
    if [ "$actual" != "$expected" ]; then
        echo "FAIL: $what: the installed tree differs (- expected, + installed):"
        diff <(echo "$expected") <(echo "$actual") || true
        failed=1
    fi
}

DESTDIR=$scratch/stage cmake --install "$build" --prefix /usr >/dev/null
staged=$(ls -A "$scratch/stage")
if [ "$staged" != usr ]; then
    echo "FAIL: DESTDIR holds more than usr/: $staged"
    failed=1
fi
compare "DESTDIR=stage, prefix /usr" "$scratch/stage/usr"

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
compare "prefix of its own" "$scratch/prefix"

# The icons are the pictures the window shows, at their own sizes.
for size in 16 32 48; do
    icon=$scratch/prefix/share/icons/hicolor/${size}x${size}/apps/pelto.png
    geometry=$(identify -format '%wx%h' "$icon")
    if [ "$geometry" != "${size}x${size}" ]; then
        echo "FAIL: the ${size}x${size} icon is $geometry"
        failed=1
    fi
done

# The compressed files carry no time stamp, so that two builds give the same package.
for file in share/man/man1/pelto.1.gz share/doc/pelto/changelog.gz; do
    stamp=$(od -An -tu4 -j4 -N4 "$scratch/prefix/$file" | tr -d ' ')
    if [ "$stamp" != 0 ]; then
        echo "FAIL: $file has the time stamp $stamp in its gzip header"
        failed=1
    fi
done

[ $failed -eq 0 ] && echo "the installed tree is as expected"
exit $failed
