#!/usr/bin/env bash
# Builds the Debian package with the release preset's settings and checks it with lintian, as CI does.
# Fails on any lintian error or warning; informational and pedantic notes are shown but do not fail.
#   scripts/package.sh    writes build/package/corvelle_<version>_<arch>.deb
# The package is built in a tree of its own, without the tests and benchmarks, which it does not hold.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/package

bash scripts/bootstrap.sh
cmake --preset release -B "$build" -DCORVELLE_BUILD_TESTS=OFF -DCORVELLE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2
rm -f "$build"/corvelle_*.deb
(cd "$build" && cpack -G DEB)
package=$(ls "$build"/corvelle_*.deb)
lintian --fail-on error,warning --display-info --pedantic --info "$package"
echo "package: $package passes lintian"
