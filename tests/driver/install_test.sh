#!/usr/bin/env bash
# An installed infpsm runs on its own copy of the bundled sample: installed
# into a fresh prefix, run from an unrelated folder with every input but the
# second profile file (which has no default) left to its default, it writes
# the recorded sample results.
#   install_test.sh CMAKE BUILD_DIR FIXTURE_DIR
set -euo pipefail
cmake=$1 build=$2 fixtures=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
[ -f "$work/prefix/share/infpsm/sample/adoptions.txt" ] || { echo "sample not installed"; exit 1; }
mkdir "$work/run" "$work/run/out"
cd "$work/run"
"$work/prefix/bin/infpsm" -u2 "$work/prefix/share/infpsm/sample/user_profile2.txt" -o out \
  --threads 2 >stdout.txt 2>stderr.txt
grep -q "Reading network from \"$work/prefix/share/infpsm/sample/network_sample.txt\"" stdout.txt ||
  { echo "the installed program did not read its own sample"; head -5 stdout.txt; exit 1; }
for k in 1 2 3 4 5 6; do
  cmp "out/instance-$k.txt" "$fixtures/instance-$k.txt"
done
"$work/prefix/bin/infpsm" --version | grep -q '^infpsm [0-9]' || { echo "no version"; exit 1; }
echo "installed run: identical"
