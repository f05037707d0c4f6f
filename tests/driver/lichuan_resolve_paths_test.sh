#!/usr/bin/env bash
# End to end: the files a run is given. No output writes over the input or
# over another output, the journal and the reports go only where no other
# user can plant a link, and a report is replaced whole or not at all.
# Nothing here is fetched: the lines are refused as input, or the run is
# refused before it starts.
# usage: lichuan_resolve_paths_test.sh LICHUAN_RESOLVE
set -u
resolve=$1 demo=
source "$(dirname "$0")/../support/end_to_end.sh"

f=$work/files
mkdir "$f"
snapshot() {  # every entry under $f: its name, type, link target, mode, owner and contents
  (cd "$f" && find . -printf '%p %y %l %m %u\n' | sort && find . -type f -exec md5sum {} + | sort)
}
refused() {  # refused WHAT STDIN STDOUT MESSAGE ARGS...: exit 2 with MESSAGE alone, nothing under $f touched
  local what=$1 stdin=$2 stdout=$3 message=$4 before code
  shift 4
  before=$(snapshot)
  "$resolve" "$@" <"$stdin" >>"$stdout" 2>"$work/err"; code=$?
  check "$what: refused" "2 lichuan-resolve: $message" "$code $(cat "$work/err")"
  check "$what: nothing touched" "$before" "$(snapshot)"
}
same() {  # same WHAT STDIN STDOUT FIRST SECOND ARGS...: refused, FIRST and SECOND named
  local what=$1 stdin=$2 stdout=$3 message="$4 and $5 name the same file; give each its own"
  shift 5
  refused "$what" "$stdin" "$stdout" "$message" "$@"
}

# Outputs never overwrite inputs or each other, compared before anything is
# opened: by the file where it exists (a link or a second name of it too),
# else by the path with its directory resolved.
printf '%s\n' "not an address" >"$f/cat"
echo "old journal" >"$f/j"; echo "old report" >"$f/r.xml"
ln -s cat "$f/cat-link"; ln "$f/cat" "$f/cat-hard"; mkdir "$f/sub"
same "-a and --journal" /dev/null /dev/null "-a $f/cat" "--journal $f/cat" -a "$f/cat" --journal "$f/cat"
same "-a and --junit" /dev/null /dev/null "-a $f/cat" "--junit $f/cat" -a "$f/cat" --junit "$f/cat"
same "-a and --markdown" /dev/null /dev/null "-a $f/cat" "--markdown $f/cat" -a "$f/cat" --markdown "$f/cat"
same "-a and the records" /dev/null "$f/cat" "-a $f/cat" "the records (standard output)" -a "$f/cat"
same "-a - and --journal" "$f/cat" /dev/null "-a - (standard input)" "--journal $f/cat" -a - --journal "$f/cat"
same "the records and --journal" /dev/null "$f/j" "the records (standard output)" "--journal $f/j" \
  -a "$f/cat" --journal "$f/j"
same "the records and --junit" /dev/null "$f/r.xml" "the records (standard output)" "--junit $f/r.xml" \
  -a "$f/cat" --junit "$f/r.xml"
same "--journal and --junit" /dev/null /dev/null "--journal $f/j" "--junit $f/j" -a "$f/cat" --journal "$f/j" --junit "$f/j"
same "--journal and --markdown" /dev/null /dev/null "--journal $f/j" "--markdown $f/j" \
  -a "$f/cat" --journal "$f/j" --markdown "$f/j"
same "--junit and --markdown on a file not there yet" /dev/null /dev/null "--junit $f/new" "--markdown $f/sub/../new" \
  -a "$f/cat" --junit "$f/new" --markdown "$f/sub/../new"
same "a symbolic link to -a FILE" /dev/null /dev/null "-a $f/cat-link" "--journal $f/cat" \
  -a "$f/cat-link" --journal "$f/cat"
same "a second name of -a FILE" /dev/null /dev/null "-a $f/cat" "--markdown $f/cat-hard" \
  -a "$f/cat" --markdown "$f/cat-hard"
same "--journal and --write-pages, neither there yet" /dev/null /dev/null "--journal $f/pages" "--write-pages $f/pages" \
  -a "$f/cat" --journal "$f/pages" --write-pages "$f/pages"
refused "--junit inside --write-pages" /dev/null /dev/null \
  "--junit $f/pages/index.tsv is inside --write-pages $f/pages; give each its own place" \
  -a "$f/cat" --junit "$f/pages/index.tsv" --write-pages "$f/pages"

# The journal and the reports refuse a directory others could plant a link
# in: one every user or its group may write into, or another user's; and a
# link at their name, wherever it is, is refused, never followed.
echo "victim" >"$f/victim"
mkdir "$f/open" "$f/group" "$f/own" "$f/sticky"
chmod 0777 "$f/open"; chmod 0770 "$f/group"; chmod 0700 "$f/own"; chmod 1777 "$f/sticky"
for dir in open group own; do ln -s ../victim "$f/$dir/link"; ln -s ../nowhere "$f/$dir/dangling"; done
group_gid=$(stat -c %g "$f/group")
for option in --journal --junit --markdown; do
  for link in link dangling; do
    refused "$option, a $link in a directory every user may write into" /dev/null /dev/null \
      "$option $f/open/$link: $f/open may be written into by every user, who could plant names in it; give a directory only you can write into" \
      -a "$f/cat" "$option" "$f/open/$link"
    refused "$option, a $link in a directory its group may write into" /dev/null /dev/null \
      "$option $f/group/$link: $f/group may be written into by its group (gid $group_gid), who could plant names in it; give a directory only you can write into" \
      -a "$f/cat" "$option" "$f/group/$link"
    refused "$option, a $link in a directory of my own" /dev/null /dev/null \
      "$option $f/own/$link: a symbolic link, which is never followed; give the file itself" \
      -a "$f/cat" "$option" "$f/own/$link"
  done
  refused "$option in a directory that is not there" /dev/null /dev/null \
    "$option $f/none/file: cannot open $f/none: No such file or directory" -a "$f/cat" "$option" "$f/none/file"
done
refused "a report on a device" /dev/null /dev/null "--junit /dev/null: not a regular file, which a report replaces" \
  -a "$f/cat" --junit /dev/null
if [[ $(id -u) == 0 ]]; then
  mkdir -m 0755 "$f/theirs"; chown 65534 "$f/theirs"
  touch "$f/sticky/theirs"; chown 65534 "$f/sticky/theirs"
  for option in --journal --junit --markdown; do
    refused "$option in another user's directory" /dev/null /dev/null \
      "$option $f/theirs/file: $f/theirs belongs to another user (uid 65534), who could plant names in it; give a directory of your own" \
      -a "$f/cat" "$option" "$f/theirs/file"
    refused "$option, another user's file in a sticky directory" /dev/null /dev/null \
      "$option $f/sticky/theirs: belongs to another user (uid 65534) in a directory others may write into; give a file of your own" \
      -a "$f/cat" "$option" "$f/sticky/theirs"
  done
else
  echo "SKIP another user's directory and file: chown needs root"
fi
# A sticky directory (as /tmp) keeps others from replacing what is mine: my
# own journal and reports are written there.
"$resolve" -a "$f/cat" --journal "$f/sticky/j" --junit "$f/sticky/r.xml" --markdown "$f/sticky/r.md" \
  >/dev/null 2>"$work/err"
check "a sticky directory: my own files written" "1 regular empty file 1 1" \
  "$? $(stat -c %F "$f/sticky/j") $(grep -c '<failure message="input: not an http or https address"' "$f/sticky/r.xml") $(grep -c '^| 0 | 1 | 0 | 0 |$' "$f/sticky/r.md")"

# A report is written beside the old one and renamed over it: replaced
# whole, its permissions kept, nothing left beside it.
printf 'old\n' >"$f/own/r.xml"; printf 'old\n' >"$f/own/r.md"; chmod 0640 "$f/own/r.xml" "$f/own/r.md"
"$resolve" -a "$f/cat" --junit "$f/own/r.xml" --markdown "$f/own/r.md" >/dev/null 2>"$work/err"
check "reports replaced: exit 1 for the refused line, the new reports in place, the permissions kept" \
  "1 <?xml version=\"1.0\" encoding=\"UTF-8\"?> ## lichuan-resolve 640 640" \
  "$? $(head -n 1 "$f/own/r.xml") $(head -n 1 "$f/own/r.md") $(stat -c %a "$f/own/r.xml") $(stat -c %a "$f/own/r.md")"
check "reports replaced: nothing left beside them" "dangling link r.md r.xml" "$(ls "$f/own" | tr '\n' ' ' | sed 's/ $//')"

# A report that cannot be written whole leaves the old one as it was: on a
# disk that fills (a small tmpfs, where mounting is allowed) and past the
# file size limit (ulimit -f, its signal ignored so that the write fails).
# Ten lines of 20,000 bytes: either report, examples and all, is over 32 KiB.
for i in $(seq 10); do echo "not an address $i $(printf '%020000d' 0)"; done >"$work/many"
mkdir "$work/full"
if mount -t tmpfs -o size=32k tmpfs "$work/full" 2>/dev/null; then
  before_cleanup() { umount "$work/full" 2>/dev/null; }
  full_disk=yes
else
  echo "SKIP a report on a disk that fills: mounting a tmpfs is not allowed here"
  full_disk=
fi
for limit in ${full_disk:+disk} size; do
  for option in --junit --markdown; do
    dir=$([[ $limit == disk ]] && echo "$work/full" || echo "$f/own")
    printf 'old report\n' >"$dir/report"
    if [[ $limit == disk ]]; then
      "$resolve" -a "$work/many" "$option" "$dir/report" >/dev/null 2>"$work/err"; code=$?
      why="No space left on device"
    else
      (trap '' XFSZ; ulimit -f 8; exec "$resolve" -a "$work/many" "$option" "$dir/report" >/dev/null 2>"$work/err"); code=$?
      why="File too large"
    fi
    check "$option past the $limit limit: exit 1, said" \
      "1 lichuan-resolve: cannot write $dir/report: $why; the old report is left as it was" \
      "$code $(grep report "$work/err")"
    check "$option past the $limit limit: the old report as it was, nothing beside it" "old report report" \
      "$(cat "$dir/report") $(ls -A "$dir" | grep -v -e '^link$' -e '^dangling$' -e '^r\.' | tr '\n' ' ' | sed 's/ $//')"
    rm "$dir/report"
  done
done
[[ -n $full_disk ]] && umount "$work/full"

finish
