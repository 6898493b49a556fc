#!/usr/bin/env bash
# Checks of the Debian package, one per call:
#   package_checks.sh build|contents|programs|lintian|metadata|manpages|options
# "build" makes the package with CPack from the build folder's programs into
# $PACKAGE_DIR and unpacks it into $PACKAGE_DIR/root; the other checks read those.
# Environment: PACKAGE_DIR, BUILD_DIR, VERSION (the project's), FORGE (twindle-forge).
set -euo pipefail
check=$1
root=$PACKAGE_DIR/root

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

the_package() {
  local deb
  deb=$PACKAGE_DIR/twindle_${VERSION}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || fail "no package $deb"
  echo "$deb"
}

# The long options a text mentions, one per line, sorted.
options_in() {
  grep -o -- '--[a-z][a-z-]*' | sort -u
}

# What bash offers for the words of a twindle-cli command line, the last word
# being the one completed; one offer per line, sorted.
completions() {
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _twindle_cli
    printf "%s\n" "${COMPREPLY[@]}"' _ "$root/usr/share/bash-completion/completions/twindle-cli" "$@" | sort -u
}

same_sets() {
  local what=$1 expected=$2 found=$3
  if [ "$expected" != "$found" ]; then
    diff <(echo "$expected") <(echo "$found") | sed -n 's/^</  only in --help:/p; s/^>/  only in '"$what"':/p' >&2 || true
    fail "$what does not match --help"
  fi
}

case $check in
  build)
    rm -rf "$PACKAGE_DIR"
    mkdir -p "$PACKAGE_DIR"
    cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$PACKAGE_DIR" >"$PACKAGE_DIR/cpack.log" 2>&1 ||
      { cat "$PACKAGE_DIR/cpack.log"; fail "cpack"; }
    deb=$(the_package)
    dpkg-deb -x "$deb" "$root"
    [ "$(dpkg-deb -f "$deb" Version)" = "$VERSION" ] || fail "package version is not $VERSION"
    echo "$deb: $(stat -c %s "$deb") bytes"
    ;;

  contents)
    listing=$(dpkg-deb --contents "$(the_package)" | awk '{print $6}' | sed 's|^\./|/|')
    expected=(
      /usr/bin/twindle /usr/bin/twindle-cli
      /usr/share/applications/twindle.desktop
      /usr/share/icons/hicolor/scalable/apps/twindle.svg
      /usr/share/metainfo/example.sensa_llc.Twindle.metainfo.xml
      /usr/share/doc/twindle/Twindle-Manual.pdf /usr/share/doc/twindle/copyright /usr/share/doc/twindle/changelog.gz
      /usr/share/man/man1/twindle.1.gz /usr/share/man/man1/twindle-cli.1.gz
      /usr/share/bash-completion/completions/twindle-cli
    )
    for size in 16 22 24 32 48 64 128 256 512; do
      expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/twindle.png")
    done
    for file in "${expected[@]}"; do
      grep -qx -- "$file" <<<"$listing" || fail "$file is not in the package"
    done
    for size in 16 22 24 32 48 64 128 256 512; do
      file "$root/usr/share/icons/hicolor/${size}x${size}/apps/twindle.png" | grep -q "PNG image data, $size x $size," ||
        fail "the ${size}x${size} icon is not a $size x $size PNG"
    done
    grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/twindle.svg" || fail "the scalable icon is no SVG"
    file "$root/usr/share/doc/twindle/Twindle-Manual.pdf" | grep -q 'PDF document' || fail "the manual is no PDF"
    ;;

  programs)
    [ "$("$root/usr/bin/twindle-cli" --version)" = "twindle-cli $VERSION" ] || fail "twindle-cli --version"
    # The window program answers without a display.
    [ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/twindle" --version)" = "twindle $VERSION" ] ||
      fail "twindle --version"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/out"
    "$FORGE" cr2 "$work/IMG_0001.CR2" --size 1280x640 --no-truth >/dev/null
    XDG_CONFIG_HOME=$work/config "$root/usr/bin/twindle-cli" convert --both --output "$work/out" "$work/IMG_0001.CR2"
    for frame in 1 2; do
      file "$work/out/IMG_0001-$frame.dng" | grep -q 'TIFF image data' || fail "no DNG of frame $frame"
    done
    [ "$(ls "$work/out" | wc -l)" = 2 ] || fail "other files than the two DNGs: $(ls "$work/out")"
    ;;

  lintian)
    lintian --fail-on error,warning --display-info "$(the_package)"
    ;;

  metadata)
    desktop-file-validate "$root/usr/share/applications/twindle.desktop"
    metainfo=$root/usr/share/metainfo/example.sensa_llc.Twindle.metainfo.xml
    appstreamcli validate --no-net "$metainfo"
    grep -q "<release version=\"$VERSION\"" "$metainfo" || fail "the metainfo's release is not $VERSION"
    ;;

  manpages)
    for page in twindle twindle-cli; do
      warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
      [ -z "$warnings" ] || fail "$page(1) renders with warnings: $warnings"
      MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" | grep -q "Twindle $VERSION" ||
        fail "$page(1) does not name version $VERSION"
    done
    ;;

  options)
    # Manual pages rendered without line breaks inside paragraphs, so that no
    # option is split at the end of a line.
    for page in twindle twindle-cli; do
      help=$("$root/usr/bin/$page" --help | options_in)
      [ -n "$help" ] || fail "$page --help names no option"
      same_sets "$page(1)" "$help" "$(MANWIDTH=1000 man -l "$root/usr/share/man/man1/$page.1.gz" | options_in)"
    done

    help_text=$("$root/usr/bin/twindle-cli" --help)
    same_sets "the completion of 'twindle-cli convert --'" "$(options_in <<<"$help_text")" \
      "$(completions twindle-cli convert -- | options_in)"
    same_sets "the completion of 'twindle-cli analyze --'" \
      "$({ sed -n 's/^usage: twindle-cli analyze //p' <<<"$help_text"; echo --help --version; } | options_in)" \
      "$(completions twindle-cli analyze -- | options_in)"
    [ "$(completions twindle-cli '')" = $'analyze\nconvert' ] || fail "the completion does not offer the commands"

    # Every value list of --help ("--exists skip|overwrite|number", "--suffix 0..5")
    # is what the completion offers after that option.
    while read -r option values; do
      if [[ $values =~ ^([0-9]+)\.\.([0-9]+)$ ]]; then
        expected=$(seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" | sort -u)
      else
        expected=$(tr '|' '\n' <<<"$values" | sort -u)
      fi
      same_sets "the completion of '$option'" "$expected" "$(completions twindle-cli convert "$option" '')"
    done < <(grep -oE -- '--[a-z-]+ ([^ |]+\|[^ ]+|[0-9]+\.\.[0-9]+)' <<<"$help_text")
    ;;

  *)
    fail "unknown check $check"
    ;;
esac
