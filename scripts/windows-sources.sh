#!/usr/bin/env bash
# Brings the source of libraries that Debian ships only for the build machine into
# DIR, for the MinGW build: Brotli's decoder, from Debian's own source package.
# apt verifies the package against the signed archive index; the machine's apt
# setup is not touched (the index of source packages lives under DIR).
# Safe to run again: does nothing once the source is there.
#   scripts/windows-sources.sh build/windows-deps
set -euo pipefail
dir=${1:?usage: windows-sources.sh DIR}
# The version of the decoder the Linux build links, so both programs read the same table.
brotli_version=1.0.9-2
stamp="$dir/brotli.stamp"
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$brotli_version" ] && exit 0

mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/apt/parts"
dir=$(cd "$dir" && pwd)
# The machine's own Debian archives, asked for their source packages.
for file in /etc/apt/sources.list.d/*.sources; do
  grep -q '^Types:.*\bdeb\b' "$file" || continue
  sed 's/^Types:.*/Types: deb-src/' "$file" >"$dir/apt/parts/$(basename "$file")"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$dir/apt/parts/main.list"
fi
apt_opts=(
  -o "Dir::Etc::SourceList=$dir/apt/none.list"
  -o "Dir::Etc::SourceParts=$dir/apt/parts"
  -o "Dir::State::Lists=$dir/apt/lists"
  -o "Dir::Cache=$dir/apt/cache"
  -o APT::Sandbox::User=root
)
apt-get "${apt_opts[@]}" -q update >/dev/null
rm -rf "$dir/brotli" "$dir/src" && mkdir -p "$dir/src"
(cd "$dir/src" && apt-get "${apt_opts[@]}" -q source --download-only "brotli=$brotli_version" >/dev/null)
(cd "$dir/src" && dpkg-source -q -x brotli_*.dsc "$dir/brotli" >/dev/null)
rm -rf "$dir/src"
echo "$brotli_version" >"$stamp"
echo "windows-sources: Brotli $brotli_version in $dir/brotli"
