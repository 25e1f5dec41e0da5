#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user gets: the installed
# rollbook-tool runs, both manual pages render without a warning, the bash completion completes,
# and the Debian package holds exactly the installed files.
#   install_test.sh BUILD_DIR VERSION
# Exit status 77 (skipped) when man or the Debian tools are missing, after the checks that do
# not need them.
set -euo pipefail
build="$1"
version="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
skipped=()

# What `cmake --install` puts under the prefix, and the package under /usr.
expected_files="bin/rollbook
bin/rollbook-tool
lib/rollbook/rollbook-net.so
lib/rollbook/rollbook-pdf.so
lib/rollbook/rollbook-unicode.so
share/bash-completion/completions/rollbook-tool
share/doc/rollbook/README.md
share/doc/rollbook/changelog.gz
share/doc/rollbook/copyright
share/man/man1/rollbook-tool.1.gz
share/man/man1/rollbook.1.gz"

prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || fail "cmake --install: $(cat "$tmp/install.log")"
got="$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
[ "$got" = "$expected_files" ] || fail "installed files differ:$(diff <(echo "$expected_files") <(echo "$got"))"

out="$("$prefix/bin/rollbook-tool" --version)"
[ "$out" = "rollbook-tool $version" ] || fail "installed rollbook-tool --version says '$out'"
# The executable links none of the large libraries, and a command that needs none of them
# loads none of its modules; the installed tool finds them under the prefix when it needs them:
# a PDF (cairo), a name transliterated on import (ICU).
heavy='libicu|libcurl|libxml2|libcairo|rollbook-'
! ldd "$prefix/bin/rollbook-tool" | grep -E "$heavy" || fail "rollbook-tool links a large library"
printf 'BEGIN:VCARD\r\nVERSION:4.0\r\nFN:John Smith\r\nN:Smith;John;;;\r\nEND:VCARD\r\n' >"$tmp/plain.vcf"
loaded="$(cd "$tmp" && LD_DEBUG=files "$prefix/bin/rollbook-tool" import plain.vcf --dry-run 2>&1)"
! grep -E "file=[^ ]*($heavy)[^ ]* \[0\]; +generating link map" <<<"$loaded" ||
  fail "an ASCII import loads a module"
printf 'SMITH JOHN\r\n\f' >"$tmp/listing.prn"
"$prefix/bin/rollbook-tool" pdf "$tmp/listing.prn" -o "$tmp/listing.pdf" >"$tmp/pdf.log" 2>&1 ||
  fail "installed rollbook-tool pdf: $(cat "$tmp/pdf.log")"
[ "$(head -c 5 "$tmp/listing.pdf")" = "%PDF-" ] || fail "installed rollbook-tool pdf wrote no PDF"
printf 'BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Иван Иванов\r\nN:Иванов;Иван;;;\r\nEND:VCARD\r\n' >"$tmp/one.vcf"
out="$(cd "$tmp" && "$prefix/bin/rollbook-tool" import one.vcf --dry-run 2>&1)" ||
  fail "installed rollbook-tool import: $out"
[[ "$out" == *Ivanov* ]] || fail "installed rollbook-tool import did not transliterate: $out"

# Both pages name the version the build has.
for page in rollbook rollbook-tool; do
  head="$(gzip -dc "$prefix/share/man/man1/$page.1.gz" | head -1)"
  [[ "$head" == *"\"rollbook $version\""* ]] || fail "$page.1 is not marked rollbook $version: $head"
done

# The completion: commands, a command's options, the values of --format, file names.
completion() {  # WORDS...: the completions offered for the last word
  (
    cd "$tmp"
    # shellcheck disable=SC1090
    source "$prefix/share/bash-completion/completions/rollbook-tool"
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _rollbook_tool
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
  )
}
touch "$tmp/contacts.vcf"
declare -A want=(
  ["rollbook-tool ex"]="export "
  ["rollbook-tool --v"]="--version "
  ["rollbook-tool import --"]="--dry-run --format --from --help --quiet --report "
  ["rollbook-tool export --format "]="csv json vcard3 vcard4 vdir "
  ["rollbook-tool export --format = v"]="vcard3 vcard4 vdir "
  ["rollbook-tool import cont"]="contacts.vcf "
  ["rollbook-tool check pre"]="prefix "
  ["rollbook-tool sync --prefer "]="local remote "
)
for words in "${!want[@]}"; do
  read -r -a w <<<"$words"
  [[ "$words" == *" " ]] && w+=("")
  got="$(completion "${w[@]}")"
  [ "$got" = "${want[$words]}" ] || fail "completing '$words' offers '$got', not '${want[$words]}'"
done

if command -v man >/dev/null; then
  for page in rollbook rollbook-tool; do
    warnings="$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >"$tmp/$page.txt")"
    [ -z "$warnings" ] || fail "man $page: $warnings"
    grep -q '^SEE ALSO' "$tmp/$page.txt" || fail "man $page rendered no SEE ALSO"
  done
else
  skipped+=("man (package man-db)")
fi

if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null && command -v file >/dev/null; then
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$tmp/cpack.log")"
  deb="$tmp/package/rollbook_${version}_$(dpkg --print-architecture).deb"
  [ -f "$deb" ] || fail "no $deb: $(ls "$tmp/package")"
  got="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)"
  [ "$got" = "$(sed 's|^|./usr/|' <<<"$expected_files")" ] ||
    fail "package files differ:$(diff <(sed 's|^|./usr/|' <<<"$expected_files") <(echo "$got"))"
  depends="$(dpkg-deb -f "$deb" Depends)"
  # The modules' libraries too: dpkg-shlibdeps reads every ELF file of the package.
  for lib in "libc6 " "libstdc++6 " "libcairo2 " libicu "libcurl4 " "libxml2 "; do
    [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
  done
else
  skipped+=("the package (dpkg-deb, dpkg-shlibdeps and file: packages dpkg-dev and file)")
fi

if [ ${#skipped[@]} -gt 0 ]; then
  echo "SKIPPED, not installed: ${skipped[*]}; scripts/deps test installs them"
  exit 77
fi
