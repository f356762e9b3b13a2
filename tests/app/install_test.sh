#!/usr/bin/env bash
# An installed infpsm runs on its own copy of the bundled sample: installed
# into a fresh prefix and run from an unrelated folder without any input
# option, it reads the installed sample and writes what a run given those
# files explicitly writes, and that run writes the recorded sample results.
#   install_test.sh CMAKE BUILD_DIR FIXTURE_DIR
set -euo pipefail
cmake=$1 build=$2 fixtures=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
[ -f "$work/prefix/share/infpsm/sample/adoptions.txt" ] || { echo "sample not installed"; exit 1; }
mkdir "$work/run" "$work/run/out"
cd "$work/run"
sample=$work/prefix/share/infpsm/sample
"$work/prefix/bin/infpsm" -o out --threads 2 --quiet >stdout.txt 2>stderr.txt
grep -q "Reading network from \"$sample/network_sample.txt\"" stdout.txt ||
  { echo "the installed program did not read its own sample"; head -5 stdout.txt; exit 1; }
mkdir given
"$work/prefix/bin/infpsm" -g "$sample/network_sample.txt" -a "$sample/adoptions.txt" \
  -u "$sample/user_profile.txt" -m "$sample/usermapfile.txt" -o given --threads 2 --quiet \
  >/dev/null
for k in 1 2 3 4 5 6; do
  cmp "out/instance-$k.txt" "given/instance-$k.txt"
done
mkdir full
"$work/prefix/bin/infpsm" -g "$sample/network_sample.txt" -a "$sample/adoptions.txt" \
  -u "$sample/user_profile.txt" -u2 "$sample/user_profile2.txt" -m "$sample/usermapfile.txt" \
  -o full --threads 2 >/dev/null
for k in 1 2 3 4 5 6; do
  cmp "full/instance-$k.txt" "$fixtures/instance-$k.txt"
done
"$work/prefix/bin/infpsm" --version | grep -q '^infpsm [0-9]' || { echo "no version"; exit 1; }
echo "installed run: identical"
