#!/usr/bin/env bash
# Runs real programs on libzorvic_malloc through LD_PRELOAD and checks their results:
#   python3   a part of its own test suite
#   git       init, add, commit, log, gc of a scratch repository
#   xz, zstd  multi-threaded (-T8) round trips of a large file, byte-identical
#   ninja     a multi-threaded build of this project (configured by cmake, both preloaded)
# scripts/malloc_programs.sh [--short] [<libzorvic_malloc.so>]
#   --short   the CI subset: fewer python tests, a 20 MB file, no ninja build
# The library defaults to build/release/malloc/libzorvic_malloc.so. JOBS sets ninja's jobs
# (default 8). Prints one line per program and fails on the first that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
short=0
if [ "${1:-}" = --short ]; then
  short=1
  shift
fi
lib=$(realpath "${1:-build/release/malloc/libzorvic_malloc.so}")
[ -f "$lib" ] || { echo "no library at $lib (build the release preset first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$SECONDS
step() { echo "--- $1 ($((SECONDS - start)) s)"; }
on_zorvic() { LD_PRELOAD="$lib" "$@"; }

step "the library is the process's malloc"
# A misaligned pointer given to free ends the process with the library's own message.
if on_zorvic python3 -c 'import ctypes; c = ctypes.CDLL(None); c.malloc.restype = ctypes.c_void_p
c.free(ctypes.c_void_p(c.malloc(32) + 1))' 2>"$work/free.err"; then
  echo "free of a misaligned pointer did not abort" >&2
  exit 1
fi
grep -q '^zorvic_malloc: free(): invalid pointer' "$work/free.err"

step "python3 test suite"
if [ $short = 1 ]; then
  python_tests=(test_list test_dict test_set test_json)
else
  # (test_threading is left out: one of its cases fails on a pyenv interpreter with or without
  # the library.)
  python_tests=(test_list test_dict test_set test_json test_re test_string test_bytes test_unicode
                test_thread test_queue test_pickle test_collections
                test_itertools test_functools test_sort test_heapq test_bisect test_struct test_array
                test_zlib test_lzma test_bz2 test_gzip test_tarfile test_zipfile test_subprocess)
fi
(cd "$work" && on_zorvic python3 -m test -j4 "${python_tests[@]}" >"$work/python.log" 2>&1) ||
  { tail -30 "$work/python.log"; exit 1; }
grep -E '^(Total tests|Result):' "$work/python.log"

step "git on a scratch repository"
(
  cd "$work" && mkdir repo && cd repo
  export GIT_CONFIG_NOSYSTEM=1 HOME="$work" GIT_AUTHOR_NAME=z GIT_AUTHOR_EMAIL=z@z GIT_COMMITTER_NAME=z \
         GIT_COMMITTER_EMAIL=z@z
  on_zorvic git init -q
  for i in $(seq 1 30); do
    cp -r "$root/container/src" "dir$i"
    on_zorvic git add -A
    on_zorvic git commit -qm "commit $i"
  done
  [ "$(on_zorvic git log --oneline | wc -l)" = 30 ]
  on_zorvic git gc -q --aggressive
  on_zorvic git fsck --no-progress 2>&1 | { ! grep -E "^(error|missing|broken)"; }
  on_zorvic git log --stat | tail -1
)

step "xz -T8 and zstd -T8 round trips"
size_mb=$([ $short = 1 ] && echo 20 || echo 200)
# Half text, half random bytes: compressible and not.
python3 - "$work/data" "$size_mb" <<'PY'
import random, sys
rng = random.Random(24)
words = [bytes(rng.choice(b"abcdefghij ") for _ in range(rng.randint(3, 12))) for _ in range(5000)]
corpus = b" ".join(rng.choices(words, k=1 << 20))
with open(sys.argv[1], "wb") as out:
    for _ in range(int(sys.argv[2])):
        at = rng.randrange(len(corpus) - (1 << 19))
        out.write(corpus[at:at + (1 << 19)] + rng.randbytes(1 << 19))
PY
on_zorvic xz -T8 -k -6 "$work/data"
on_zorvic xz -T8 -d -c "$work/data.xz" | cmp - "$work/data"
on_zorvic zstd -q -T8 -k -5 "$work/data" -o "$work/data.zst"
on_zorvic zstd -q -T8 -d -c "$work/data.zst" | cmp - "$work/data"
ls -l "$work/data" "$work/data.xz" "$work/data.zst" | awk '{print $5, $9}'

if [ $short = 0 ]; then
  step "ninja -j${JOBS:-8} build of this project"
  on_zorvic cmake -S "$root" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORVIC_BUILD_GD=OFF >/dev/null
  on_zorvic ninja -C "$work/build" -j "${JOBS:-8}" >"$work/ninja.log" 2>&1 || { tail -30 "$work/ninja.log"; exit 1; }
  tail -1 "$work/ninja.log"
fi
step "done"
