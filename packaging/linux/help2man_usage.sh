#!/bin/sh
# Runs PROGRAM with OPTION (help2man's --help or --version) and writes its
# usage lines the way help2man reads a synopsis: "Usage:" for the first,
# "  or:" before each further one.
# usage: help2man_usage.sh PROGRAM OPTION
name=${1##*/}
# The manual says every option in full: --help all.
if [ "$2" = --help ]; then set -- "$1" --help all; fi
"$@" | sed -e '1s/^usage: /Usage: /' -e "s/^ \{7\}\($name \)/  or:  \1/"
