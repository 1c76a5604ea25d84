#!/bin/sh
# make-man.sh XMLPARSE OUT
# Builds the man page of xmlparse from its own help texts with help2man: the tool's --help gives
# the synopsis and options, and each command's --help becomes a subsection of COMMANDS.
set -eu
tool=$1
out=$2
include=$(mktemp)
trap 'rm -f "$include"' EXIT
{
  echo '[COMMANDS]'
  for command in tree events check format stats; do
    echo ".SS $command"
    echo '.nf'
    # Backslashes and lines that begin with a dot or a quote would be read as roff.
    "$tool" "$command" --help | sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
    echo '.fi'
  done
} >"$include"
help2man --no-info --section 1 --name "read XML files with the XmlParser module's two readers" --include "$include" --output "$out" "$tool"
