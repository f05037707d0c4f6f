#!/bin/sh
# Runs PROGRAM with OPTION (help2man's --help or --version) and writes its
# usage lines the way help2man reads a synopsis: "Usage:" for the first,
# "  or:" before each further one.
# usage: help2man_usage.sh PROGRAM OPTION
name=${1##*/}
"$1" "$2" | sed -e '1s/^usage: /Usage: /' -e "s/^ \{7\}\($name \)/  or:  \1/"
