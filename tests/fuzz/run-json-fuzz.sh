#!/usr/bin/env bash
# Builds the JSON reader fuzz target with clang's libFuzzer and AddressSanitizer from the engine's own
# sources (not the whole core, which needs g++), then runs it for a bounded time.
# Usage: run-json-fuzz.sh <work-dir> [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="${1:?work dir}"
seconds="${2:-20}"
cxx="${FUZZ_CXX:-clang++-14}"
mkdir -p "$work/corpus"
mapfile -t sources < <(grep -v '^\s*#' "$root/tests/fuzz/json_reader_sources.txt" | sed '/^\s*$/d; s|^|'"$root"'/|')
exe="$work/json_reader_fuzz"
rebuild=0
[[ -x $exe ]] || rebuild=1
for s in "${sources[@]}" "$root"/src/json/*.hpp "$root"/src/settings/app_settings.hpp; do
  [[ $s -nt $exe ]] && rebuild=1
done
if ((rebuild)); then
  objs=()
  pids=()
  for s in "${sources[@]}"; do
    o="$work/$(echo "${s#"$root"/}" | tr / _).o"
    "$cxx" -std=c++2b -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined \
      -I"$root/src" -c "$s" -o "$o" &
    pids+=($!)
    objs+=("$o")
  done
  for p in "${pids[@]}"; do wait "$p"; done
  "$cxx" -fsanitize=fuzzer,address,undefined "${objs[@]}" -lutf8proc -o "$exe"
fi
# Seeds: the shapes that matter, so the short run starts from the interesting places.
printf '%s' '{"restore_on_startup":false,"replace_rules":[{"id":1,"from":"a","use_regex":false,"to":"b","enabled":true}],"terminal_backend":{"builtin":null}}' > "$work/corpus/settings"
printf '%s' '{"items":[{"type":"host","name":"a"},["folder","/c"]],"confirms":[["a","b",true]],"request_id":7}' > "$work/corpus/items"
printf '%s' '[1,"a",true,"b",true]' > "$work/corpus/array"
printf '%s' '{"width":1,"height":2}' > "$work/corpus/size"
exec "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 "$work/corpus"
