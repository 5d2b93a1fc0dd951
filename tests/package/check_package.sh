#!/bin/sh
# Checks on the Debian package made by make_package.sh, one group per call:
#   check_package.sh lintian  SCRATCH VERSION
#   check_package.sh files    SCRATCH VERSION BUILD_LV2_BUNDLE BUILD_VST3_BUNDLE PRESETS(0|1)
#   check_package.sh lv2      SCRATCH VERSION URI LILV_CHECK_SCRIPT
#   check_package.sh programs SCRATCH VERSION
#   check_package.sh hardening SCRATCH VERSION
set -eu
check="$1" scratch="$2" version="$3"
shift 3
deb="$scratch/vell_${version}_amd64.deb"
root="$scratch/root"
[ -f "$deb" ] && [ -d "$root" ] || { echo "no unpacked package in $scratch"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }

case "$check" in
lintian)
    # Metadata a user and apt see.
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = vell ] || fail "package name $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "version $(field Version)"
    [ "$(field Architecture)" = amd64 ] || fail "architecture $(field Architecture)"
    [ "$(field Section)" = sound ] || fail "section $(field Section)"
    field Maintainer | grep -q '^[^<]* <[^@ ]*@[^> ]*>$' || fail "maintainer line '$(field Maintainer)'"
    # Computed from the binaries: the C library and the libraries the framework links.
    depends=$(field Depends)
    for lib in libc6 libstdc++6 libfreetype6 libasound2 libflac12 libpng16-16; do
        echo "$depends" | grep -q "\b$lib\b" || fail "Depends lacks $lib: $depends"
    done
    [ "$(field Description | wc -l)" -gt 3 ] || fail "no long description"
    # Every tag is shown, down to the pedantic ones; lintian fails on errors only (and when it
    # cannot check the package at all).
    status=0
    out=$(lintian --no-cfg --display-info --pedantic --tag-display-limit 0 --fail-on error "$deb" 2>&1) || status=$?
    echo "$out"
    [ "$status" -eq 0 ] || fail "lintian reports errors or could not run (exit $status)"
    if echo "$out" | grep -q '^E: '; then fail "lintian reports errors"; fi
    if echo "$out" | grep -q ' hardening-'; then fail "lintian reports missing hardening"; fi
    echo "lintian: no errors; $(echo "$out" | grep -c '^[WIP]: ' || true) warnings, notes and pedantic tags"
    ;;
files)
    lv2="$1" vst3="$2" presets="$3"
    expected=$(mktemp) actual=$(mktemp)
    trap 'rm -f "$expected" "$actual"' EXIT
    {
        printf '%s\n' ./usr/bin/vell ./usr/bin/vell-render \
            ./usr/share/applications/vell.desktop \
            ./usr/share/icons/hicolor/48x48/apps/vell.png \
            ./usr/share/icons/hicolor/128x128/apps/vell.png \
            ./usr/share/icons/hicolor/256x256/apps/vell.png \
            ./usr/share/man/man1/vell-render.1.gz ./usr/share/man/man1/vell.1.gz \
            ./usr/share/doc/vell/copyright ./usr/share/doc/vell/changelog.gz
        # The bundles hold exactly what the build put in them.
        (cd "$lv2/.." && find Vell.lv2 -type f | sed 's|^|./usr/lib/lv2/|')
        (cd "$vst3/.." && find Vell.vst3 -type f | sed 's|^|./usr/lib/vst3/|')
    } | sort > "$expected"
    (cd "$root" && find . -type f -o -type l) | sort > "$actual"
    if [ "$presets" = 1 ]; then
        # The twelve factory programs, and nothing else in the presets folder.
        count=$(grep -c '^\./usr/share/vst3/presets/Quorvane/Vell/[^/]*\.vstpreset$' "$actual" || true)
        [ "$count" -eq 12 ] || fail "expected 12 factory .vstpreset files, found $count"
        grep -v '^\./usr/share/vst3/presets/Quorvane/Vell/[^/]*\.vstpreset$' "$actual" > "$actual.rest"
        mv "$actual.rest" "$actual"
    fi
    diff "$expected" "$actual" || fail "the package's file list differs (< expected, > packaged)"
    grep -q '\.so$' "$expected" || fail "no plug-in module in the bundles"

    # Modes: programs 0755, everything else 0644, folders 0755; all owned by root.
    dpkg-deb -c "$deb" | awk '
        $1 ~ /^d/ && $1 != "drwxr-xr-x" { print "folder " $1 " " $6; bad = 1 }
        $1 ~ /^-/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" { print "program " $1 " " $6; bad = 1 }
        $1 ~ /^-/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" { print "file " $1 " " $6; bad = 1 }
        $2 != "root/root" { print "owner " $2 " " $6; bad = 1 }
        END { exit bad }' || fail "wrong modes or owners"

    # Binaries shipped stripped, with no debug sections.
    for f in "$root/usr/bin/vell" "$root/usr/bin/vell-render" $(find "$root/usr/lib" -name '*.so'); do
        file -b "$f" | grep -q 'ELF 64-bit.*, stripped' || fail "not a stripped x86-64 ELF file: $f ($(file -b "$f"))"
    done

    # Desktop entry valid and pointing at the installed program and icon.
    desktop-file-validate "$root/usr/share/applications/vell.desktop" || fail "desktop entry invalid"
    entry="$root/usr/share/applications/vell.desktop"
    grep -qx 'Exec=vell' "$entry" && grep -qx 'Icon=vell' "$entry" && grep -qx 'Categories=AudioVideo;Audio;' "$entry" \
        || fail "desktop entry does not start vell with its icon under AudioVideo;Audio;"
    for size in 48 128 256; do
        file -b "$root/usr/share/icons/hicolor/${size}x$size/apps/vell.png" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" \
            || fail "icon ${size}x$size is not a $size x $size RGBA PNG"
    done

    # Manual pages: valid gzip, rendered by man without warnings; vell-render's documents
    # every option its --help lists, and the sections --help has no room for.
    for page in vell vell-render; do
        gz="$root/usr/share/man/man1/$page.1.gz"
        gzip -t "$gz" || fail "$page.1.gz is not valid gzip"
        warnings=$(MANWIDTH=80 man --warnings -l "$gz" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$page.1 has formatting warnings: $warnings"
    done
    text=$(MANWIDTH=200 man -l "$root/usr/share/man/man1/vell-render.1.gz" 2>/dev/null | col -b)
    options=$("$root/usr/bin/vell-render" --help | grep -o '^  *--*[a-z][-a-z]*' | tr -d ' ')
    [ "$(echo "$options" | wc -l)" -ge 10 ] || fail "too few options found in --help: $options"
    for option in $options; do
        echo "$text" | grep -q -- "$option" || fail "vell-render.1 lacks $option"
    done
    for section in NAME SYNOPSIS DESCRIPTION FORMATS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
        echo "$text" | grep -q "^$section" || fail "vell-render.1 lacks the section $section"
    done
    echo "$text" | grep -q "vell-render $version" || fail "vell-render.1 does not carry version $version"
    echo "file list, modes, stripping, desktop entry, icons and manual pages as expected:"
    cat "$expected"
    ;;
lv2)
    uri="$1" lilv_check="$2"
    # The system's specification bundles (the LV2 core vocabulary) come after the scratch root.
    sh "$lilv_check" "$root/usr/lib/lv2" "$uri"
    bundle=$(LV2_PATH="$root/usr/lib/lv2:/usr/lib/lv2" lv2info "$uri" | sed -n 's/^[[:space:]]*Bundle:[[:space:]]*//p' | head -n 1)
    [ "$bundle" = "file://$root/usr/lib/lv2/Vell.lv2/" ] || fail "lilv loaded $uri from '$bundle', not the unpacked package"
    ;;
programs)
    out=$("$root/usr/bin/vell-render" --version) || fail "the unpacked vell-render --version failed"
    [ "$out" = "vell-render $version" ] || fail "vell-render --version printed '$out'"
    standalone=$(env -u DISPLAY "$root/usr/bin/vell" --version) || fail "the unpacked vell --version failed"
    [ "$standalone" = "vell $version" ] || fail "vell --version printed '$standalone'"
    # Everything the programs link is found on this system (the package's Depends are met here).
    for f in "$root/usr/bin/vell" "$root/usr/bin/vell-render"; do
        missing=$(ldd "$f" | grep 'not found' || true)
        [ -z "$missing" ] || fail "$f: $missing"
    done
    echo "the unpacked vell-render prints: $out"
    ;;
hardening)
    # Debian's own check of the build hardening, on the four installed binaries: fortified
    # C library calls, stack protector, read-only relocations bound at start-up, and position
    # independence (shared objects are position independent by nature).
    command -v hardening-check >/dev/null || fail "hardening-check (package devscripts) is not installed"
    binaries="$root/usr/bin/vell $root/usr/bin/vell-render $(find "$root/usr/lib" -name '*.so' | sort | tr '\n' ' ')"
    [ "$(echo $binaries | wc -w)" -eq 4 ] || fail "expected four binaries, found: $binaries"
    # Control-flow protection is left out: Debian 12's own flags do not give it, and its
    # check fails on the distribution's binaries too (/usr/bin/ls, for one).
    for f in $binaries; do
        hardening-check --nocfprotection "$f" || fail "hardening-check fails on ${f#$root}"
    done
    echo "hardening-check passes on the four binaries"
    ;;
*)
    fail "unknown check $check"
    ;;
esac
