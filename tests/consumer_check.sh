#!/usr/bin/env bash
# Builds and runs the examples against the library as installed: cmake
# --install into an empty DESTDIR, then flic2ppm and sdl_play built with the
# examples' Makefile (pkg-config only, the .pc file found in DESTDIR), the
# CMake example with find_package(kineshow), and the Python module from
# DESTDIR. flic2ppm's pictures are checked against the frames the library
# decodes, and for the samples' a.fli against their digests too.
#
#   consumer_check.sh BUILD_DIR SOURCE_DIR SAMPLES_DIR
set -euo pipefail
build=$1
source=$2
samples=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
pc=$(find "$root" -name kineshow.pc)
library=$(find "$root" -name libkineshow.so.1)
python_dir=$(dirname "$(dirname "$(find "$root" -path '*/kineshow/__init__.py')")")
[[ -n "$pc" && -n "$library" && -n "$python_dir" ]] || {
  echo "FAILED: the install lacks kineshow.pc, libkineshow.so.1 or the Python module"
  exit 1
}
export PKG_CONFIG_PATH=$(dirname "$pc")
export LD_LIBRARY_PATH=$(dirname "$library")
export PYTHONPATH=$python_dir
unset KINESHOW_LIBRARY

cp -r "$source/examples" "$scratch/examples"
cd "$scratch/examples"
targets=flic2ppm
pkg-config --exists sdl2 && targets="flic2ppm sdl_play"
make -s CFLAGS="-O2 -Wall -Wextra -Werror" $targets || {
  echo "FAILED: the examples do not build against the installed library"
  exit 1
}
ldd ./flic2ppm | grep -q "$root" || fail "flic2ppm is not linked to the installed library"

# flic2ppm on a flic, checked frame by frame against the installed Python
# module's frames (and digests, when given).
check_ppms() { # FLIC FOLDER [DIGESTS]
  python3 - "$@" <<'PY' || fail "flic2ppm's pictures of $1"
import hashlib, json, os, sys
import kineshow
flic_path, folder = sys.argv[1], sys.argv[2]
digests = json.load(open(sys.argv[3]))["per_frame"] if len(sys.argv) > 3 else None
names = sorted(os.listdir(folder))
with kineshow.open(flic_path, ring=False) as flic:
    frames = list(flic)
assert names == ["frame-%04d.ppm" % f.number for f in frames], names[:3]
for frame in frames:
    want = b"P6\n%d %d\n255\n" % (frame.width, frame.height)
    rgb = bytearray(3 * len(frame.pixels))
    for c in range(3):
        rgb[c::3] = frame.pixels.translate(frame.colors8[c::3])
    want += rgb
    with open(os.path.join(folder, "frame-%04d.ppm" % frame.number), "rb") as ppm:
        assert ppm.read() == want, "frame %d" % frame.number
    if digests is not None:
        entry = digests[frame.number - 1]
        assert hashlib.md5(frame.pixels).hexdigest() == entry["idx"], "frame %d" % frame.number
        assert hashlib.md5(frame.colors6).hexdigest() == entry["pal"], "frame %d" % frame.number
assert digests is None or len(digests) == len(frames)
print("%s: %d frames" % (os.path.basename(flic_path), len(frames)))
PY
}
mkdir demo
./flic2ppm "$build/demo.flc" demo || fail "flic2ppm on demo.flc exits with $?"
check_ppms "$build/demo.flc" demo
if [[ -f "$samples/real/a.fli" ]]; then
  mkdir a
  ./flic2ppm "$samples/real/a.fli" a || fail "flic2ppm on a.fli exits with $?"
  check_ppms "$samples/real/a.fli" a "$samples/real/a.frames.json"
else
  echo "skipped a.fli: the samples folder $samples is missing"
fi
./flic2ppm "$scratch/none.flc" 2>err && fail "flic2ppm on a missing file succeeds"
grep -q "none.flc: " err || fail "flic2ppm's message: $(cat err)"

# sdl_play: two passes of a short flic under SDL's dummy driver.
if [[ -x sdl_play ]]; then
  python3 -c '
import kineshow, sys
e = kineshow.Encoder(16, 8, speed_ms=10)
for n in range(4):
    e.add(bytes((x + n) % 256 for x in range(128)), bytes(range(64)) * 12)
e.finish(sys.argv[1])' short.flc
  SDL_VIDEODRIVER=dummy timeout 30 ./sdl_play --passes 2 short.flc ||
    fail "sdl_play --passes 2 exits with $?"
  SDL_VIDEODRIVER=dummy timeout 30 ./sdl_play --passes 2 "$scratch/none.flc" 2>err &&
    fail "sdl_play on a missing file succeeds"
else
  echo "skipped sdl_play: no SDL2 development files"
fi

# The CMake package.
cmake -S "$scratch/examples/cmake" -B cmake-build -DCMAKE_PREFIX_PATH="$root/usr" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null &&
  cmake --build cmake-build >/dev/null || fail "the CMake example does not build"
if [[ -x cmake-build/flic2ppm ]]; then
  mkdir demo-cmake
  cmake-build/flic2ppm "$build/demo.flc" demo-cmake || fail "the CMake flic2ppm exits with $?"
  diff -r demo demo-cmake >/dev/null || fail "the CMake flic2ppm writes other pictures"
fi

exit $failed
