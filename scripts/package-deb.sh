#!/usr/bin/env bash
# Builds the Debian package of the desktop host from an already built host tree:
#
#   scripts/package-deb.sh HOST_BUILD_DIR OUTPUT_DIR
#
# The package holds what `make install` installs under /usr (program, desktop entry,
# hicolor icons) plus an AppStream metainfo file and the Debian documents. Its
# dependencies are computed from the program's libraries by dpkg-shlibdeps. Settings
# (environment): VESSAMO_PACKAGE_MAINTAINER, VESSAMO_COPYRIGHT, VESSAMO_SITE_BASE_URL;
# SOURCE_DATE_EPOCH fixes every date and file time (default: the last commit's time).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "$1" && pwd)
out_dir=$2
mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)

version=$(sed -n 's/^project(vessamo_host VERSION \([0-9.]*\).*/\1/p' "$here/src/CMakeLists.txt")
[ -n "$version" ] || { echo "package-deb: no version in src/CMakeLists.txt" >&2; exit 1; }
maintainer=${VESSAMO_PACKAGE_MAINTAINER:-Vessamo <support@vessamo.example>}
copyright=${VESSAMO_COPYRIGHT:-Vessamo}
homepage=${VESSAMO_SITE_BASE_URL:-https://vessamo.example}
homepage=${homepage%/}
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)}
release_year=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y)
release_date=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)
changelog_date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
package=vessamo_${version}_amd64.deb

stage=$(mktemp -d "${TMPDIR:-/tmp}/vessamo-deb.XXXXXX")
trap 'rm -rf "$stage"' EXIT
root=$stage/root
# cmake --install writes the files; its --strip drops the symbols a package must not carry.
DESTDIR="$root" cmake --install "$build_dir" --prefix /usr --strip >/dev/null

substitute() {  # substitute TEMPLATE OUTPUT
  sed -e "s|@VERSION@|$version|g" -e "s|@DATE@|$release_date|g" \
      -e "s|@MAINTAINER@|$maintainer|g" -e "s|@HOMEPAGE@|$homepage|g" \
      -e "s|@COPYRIGHT@|$copyright|g" -e "s|@YEAR@|$release_year|g" "$1" >"$2"
}
install -d "$root/usr/share/metainfo" "$root/usr/share/doc/vessamo" "$root/usr/share/man/man1" \
  "$root/DEBIAN"
substitute "$here/packaging/debian/com.orvane.vessamo.metainfo.xml" \
  "$root/usr/share/metainfo/com.orvane.vessamo.metainfo.xml"
substitute "$here/packaging/debian/vessamo.1" "$stage/vessamo.1"
gzip -9n <"$stage/vessamo.1" >"$root/usr/share/man/man1/vessamo.1.gz"
substitute "$here/packaging/debian/copyright.in" "$root/usr/share/doc/vessamo/copyright"
printf 'vessamo (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
  "$version" "$version" "$maintainer" "$changelog_date" | gzip -9n >"$root/usr/share/doc/vessamo/changelog.gz"

# dpkg-shlibdeps reads debian/control of the directory it runs in.
mkdir -p "$stage/src/debian"
printf 'Source: vessamo\n\nPackage: vessamo\nArchitecture: amd64\n' >"$stage/src/debian/control"
depends=$(cd "$stage/src" && dpkg-shlibdeps -O "$root/usr/bin/vessamo" | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package-deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

installed_size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed -e "s|@VERSION@|$version|g" -e "s|@MAINTAINER@|$maintainer|g" -e "s|@HOMEPAGE@|$homepage|g" \
    -e "s|@INSTALLED_SIZE@|$installed_size|g" -e "s|@DEPENDS@|$depends|g" \
    "$here/packaging/debian/control.in" >"$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"

# Same inputs, same bytes: fixed modes and times, files owned by root.
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/bin/vessamo"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zxz --build "$root" "$out_dir/$package" >/dev/null
echo "$out_dir/$package"
