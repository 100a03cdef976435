#!/usr/bin/env bash
# Seeds for the bridge fuzz targets: <dir>/frames (first byte: bit 0 says a right hello goes first,
# bit 1 sends every message as binary; messages are separated by 0xff) and <dir>/args (call arguments;
# an array lends its values to each command's arguments in order).
set -euo pipefail
out="${1:?seed dir}"
mkdir -p "$out/frames" "$out/args"
token=$(printf 'a%.0s' {1..64})
f="$out/frames"
printf '\x00{"type":"hello","token":"%s"}\xff{"id":1,"cmd":"get_platform"}' "$token" > "$f/hello-then-call"
printf '\x00{"type":"hello","token":"ab"}' > "$f/wrong-token"
printf '\x00{"id":1,"cmd":"get_platform","args":{}}' > "$f/call-before-hello"
printf '\x01{"id":2,"cmd":"close_pane","args":{"paneId":3}}\xff{"type":"ack","pane":3,"bytes":100}' > "$f/call-and-ack"
printf '\x01{"id":3,"cmd":"save_settings","args":{"a":[[[[[[[[{"b":[[[[1]]]]}]]]]]]]]}}' > "$f/nested"
printf '\x01{"id":4,"cmd":"x","args":"\\u0000\\ud800"}\xff[1,2]\xffnull' > "$f/odd-values"
printf '\x03{"type":"hello"}' > "$f/binary"
a="$out/args"
printf '[1,80,24,"","bash"]' > "$a/pane"
printf '["a","b",["c","d"],null,"e"]' > "$a/texts"
printf '[[1,2,3],255,65535,4294967295,-1]' > "$a/numbers"
printf '[{"pane_id":1,"file_name":"a.log","format":"raw"}]' > "$a/object"
printf '[[{"pane_id":1,"file_name":"a","format":"html"},{"pane_id":300}],"/tmp"]' > "$a/records"
printf '[{"restore_on_startup":false,"replace_rules":[]},{"items":[["folder","/c"]],"confirms":[]}]' > "$a/settings"
printf '{"paneId":1,"cols":80,"rows":24,"url":"https://x","settings":null,"input":{"folder_name":"w"}}' > "$a/keys"
printf '[1.5,true,{},[],"\\u202e"]' > "$a/kinds"
