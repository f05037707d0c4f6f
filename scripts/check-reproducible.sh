#!/usr/bin/env bash
# Checks that the release files are reproducible: clones one commit into two
# directories and builds, in each, the Debian package and both Windows zips
# by the commands of docs/building.md and docs/releases.md, with everything
# that should not matter made different (the path, the files' times, the umask, the time zone, the
# locale, the time of the build), and compares them byte for byte with the
# SHA256SUMS beside them. On a difference it names the file and its first
# differing member (and writes diffoscope's report when diffoscope is
# installed). Then signs the Windows programs of the first clone with a
# throwaway certificate and checks the signatures (tests/windows/signing_test.sh).
#
# usage: check-reproducible.sh [COMMIT]    (default: HEAD of this checkout)
# With LICHUAN_MARKERS_URL and LICHUAN_MARKERS_KEY (the maintainer's public
# key in PEM) in the environment, the release files are built with that
# channel for signed marker tables; without them, with none.
# Uncommitted changes are not part of the check. The clones go to a
# temporary directory, removed when the check passes.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
bash scripts/install-packages.sh
bash scripts/install-packages.sh windows
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  echo "check-reproducible: note: uncommitted changes are not part of the check of $commit" >&2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/lichuan-reproducible.XXXXXX")
channel=()
if [[ -n ${LICHUAN_MARKERS_URL:-} || -n ${LICHUAN_MARKERS_KEY:-} ]]; then
  [[ -n ${LICHUAN_MARKERS_URL:-} && -r ${LICHUAN_MARKERS_KEY:-} ]] || {
    echo "check-reproducible: give both LICHUAN_MARKERS_URL and a readable LICHUAN_MARKERS_KEY, or neither" >&2
    exit 2
  }
  channel=(-DLICHUAN_MARKERS_URL="$LICHUAN_MARKERS_URL" -DLICHUAN_MARKERS_KEY="$(realpath "$LICHUAN_MARKERS_KEY")")
fi
first=$work/one/lichuan
second=$work/another/much/longer/path/to/lichuan-source

# clone DIR UMASK [TIME]: a clone of the commit, its files dated TIME if given.
clone() {
  (
    umask "$2"
    git clone --quiet --no-checkout "$PWD" "$1"
    git -C "$1" checkout --quiet --detach "$commit"
    if [[ -n ${3:-} ]]; then
      git -C "$1" ls-files -z | (cd "$1" && xargs -0 touch -h -d "$3")
    fi
  )
}

# build DIR UMASK TZ LOCALE: the three release files, by the commands of
# docs/building.md and docs/releases.md (the Linux one without the tests, which the package does not hold).
build() {
  local dir=$1 log=$1.log begun=$SECONDS
  echo "building the release files in $dir (umask $2, TZ=$3, LC_ALL=$4)"
  if ! (
    cd "$dir"
    umask "$2"
    export TZ=$3 LC_ALL=$4
    unset SOURCE_DATE_EPOCH
    cmake --preset linux -DLICHUAN_BUILD_TESTS=OFF "${channel[@]}"
    cmake --build --preset linux --target package -j2
    for preset in windows windows-x86; do
      cmake --preset "$preset" "${channel[@]}"
      cmake --build --preset "$preset" --target package -j2
    done
  ) >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "FAIL check-reproducible: the build in $dir failed (log: $log)" >&2
    exit 1
  fi
  echo "  built in $((SECONDS - begun)) s"
}

# A locale other than the first clone's, when the machine has one.
locales=$(locale -a)
other_locale=C
grep -qx 'zh_CN.utf8' <<<"$locales" && other_locale=zh_CN.UTF-8

clone "$first" 0022
clone "$second" 0002 '2001-02-03 04:05:06'
build "$first" 0022 UTC0 C.UTF-8
build "$second" 0002 XST-14 "$other_locale"

release_files=()
for dir in linux windows windows-x86; do
  found=$(cd "$first/build/$dir" && ls -1 -- *.deb *.zip SHA256SUMS 2>/dev/null || true)
  [[ -n $found ]] || { echo "FAIL check-reproducible: no release file in $first/build/$dir" >&2; exit 1; }
  while read -r name; do release_files+=("build/$dir/$name"); done <<<"$found"
done

failed=0
for file in "${release_files[@]}"; do
  if [[ ! -f $second/$file ]]; then
    echo "FAIL $file: made in the first clone only"
    failed=1
  elif cmp -s "$first/$file" "$second/$file"; then
    echo "ok   $file  $(sha256sum "$first/$file" | cut -c1-16)…"
  else
    echo "FAIL $file differs: $(/usr/bin/python3 scripts/first_difference.py "$first/$file" "$second/$file")"
    if command -v diffoscope >/dev/null; then
      report=$work/${file//\//_}.diffoscope.txt
      diffoscope --text "$report" "$first/$file" "$second/$file" >/dev/null 2>&1 || true
      echo "     diffoscope's report: $report"
    fi
    failed=1
  fi
done
if ((failed)); then
  echo "FAIL check-reproducible: the release files of $commit differ between two builds (clones and logs in $work)" >&2
  exit 1
fi
echo "the release files of $commit are reproducible (${#release_files[@]} files compared)"

# Signing, on top of the first clone's Windows builds; the second clone's
# unsigned programs are what removing the signatures must give back.
signing_started=$SECONDS
for preset in windows windows-x86; do
  bash tests/windows/signing_test.sh "$first" "$preset" "$second/build/$preset" ||
    { echo "FAIL check-reproducible: signing the $preset programs (clones in $work)" >&2; exit 1; }
done
echo "  signing tests in $((SECONDS - signing_started)) s"
rm -rf "$work"
echo "check-reproducible done in $((SECONDS - started)) s"
