#!/bin/sh
# Writes a header of expected code page 932 bytes, converted by iconv from the UTF-8
# texts of a list (one "Name<TAB>text" a line), independently of the module's literals.
set -eu
list=$1
out=$2
{
  echo "// Generated from $(basename "$list") by iconv; do not edit."
  echo "#pragma once"
  echo "#include <string>"
  echo "namespace cp932 {"
  while IFS="$(printf '\t')" read -r name text; do
    [ -n "$name" ] || continue
    bytes=$(printf '%s' "$text" | iconv -f UTF-8 -t CP932 | od -An -tx1 -v | tr -s ' \n' '  ')
    printf 'inline const std::string %s = std::string("' "$name"
    for b in $bytes; do printf '\\x%s' "$b"; done
    printf '", %s);\n' "$(printf '%s' "$text" | iconv -f UTF-8 -t CP932 | wc -c)"
  done < "$list"
  echo "}  // namespace cp932"
} > "$out.tmp"
mv "$out.tmp" "$out"
