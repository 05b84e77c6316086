#!/usr/bin/env bash
# Morvane beside the tag tools a user may already have. One generated collection is tagged by
# each of them the way a user would (title, artist and album from the file's path, ID3v1 only),
# every run on a fresh copy; each run's tags are read back against the original; the medians go
# into a table and a chart in docs/benchmarks.md and docs/peers.png.
#
#   bench/peers.sh BUILD_DIR [--files N] [--rounds R]
#
# Tools: scripts/install-deps peers. Takes about 15 minutes at 10,000 files, most of it kid3-cli.
set -euo pipefail

usage() {
  echo "usage: bench/peers.sh BUILD_DIR [--files N] [--rounds R]" >&2
  exit 2
}
[[ $# -ge 1 ]] || usage
build=$(cd "$1" && pwd)
shift
files=10000
rounds=3
# eyeD3 started once per file takes a fifth of a second each: timed on one artist and scaled.
small_files=200
while [[ $# -gt 0 ]]; do
  case $1 in
    --files) files=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) usage ;;
  esac
done

repo=$(cd "$(dirname "$0")/.." && pwd)
scan_bench=$build/bench/scan_bench
window_bench=$build/bench/window_bench
python=/usr/bin/python3  # Debian's, beside python3-mutagen and eyeD3
for program in "$scan_bench" "$window_bench"; do
  [[ -x $program ]] || { echo "peers.sh: $program is not built" >&2; exit 1; }
done
for program in kid3-cli eyeD3 id3tool gnuplot Xvfb; do
  command -v "$program" >/dev/null || { echo "peers.sh: $program missing (scripts/install-deps peers)" >&2; exit 1; }
done

# The original lies in memory; copies go to the disk, as a user's collection would. A copy is
# removed right after its run, mostly before the system writes it back.
store_base=/dev/shm
[[ -w $store_base ]] || store_base=${TMPDIR:-/tmp}
store=$(mktemp -d "$store_base/morvane-peers-XXXXXX")
runs=$(mktemp -d "${TMPDIR:-/tmp}/morvane-peers-XXXXXX")
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$store" "$runs"
}
trap cleanup EXIT
mkdir -m 700 "$runs/runtime"
export XDG_RUNTIME_DIR=$runs/runtime

"$scan_bench" --generate "$store/tree" --files "$files" | tee "$runs/tree.txt"
"$scan_bench" --generate "$store/small" --files "$small_files" >/dev/null

# One X server for the whole comparison: a user's display is already running.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$runs/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $runs/display ]] && break; sleep 0.1; done
display=:$(cat "$runs/display")

# name | tree (full or small) | command, run by bash with $TREE the copy to tag
tools=(
  "syscall floor (not a tool: the least the system calls allow)|full|\"\$BUILD/bench/scan_bench\" --run floor \"\$TREE\" \"\$JOURNAL\""
  "Morvane core, no window (RunScan)|full|\"\$BUILD/bench/scan_bench\" --run core \"\$TREE\" \"\$JOURNAL\""
  "Morvane window, offscreen|full|QT_QPA_PLATFORM=offscreen \"\$BUILD/bench/window_bench\" \"\$TREE\" \"\$JOURNAL\""
  "Morvane window, Xvfb|full|DISPLAY=$display QT_QPA_PLATFORM=xcb \"\$BUILD/bench/window_bench\" \"\$TREE\" \"\$JOURNAL\""
  "mutagen script|full|/usr/bin/python3 bench/mutagen_tag.py \"\$TREE\""
  "eyeD3, one process (pymod)|full|eyeD3 -Q --no-config -r -P pymod -m bench/eyed3_tag.py \"\$TREE\""
  "eyeD3 --v1, one process per file|small|find \"\$TREE\" -name '*.mp3' -exec sh -c 'for f; do d=\${f%/*}; t=\${f##*/}; a=\${d%/*}; eyeD3 -Q --no-config --v1 -t \"\${t%.mp3}\" -a \"\${a##*/}\" -A \"\${d##*/}\" \"\$f\"; done' sh {} +"
  "id3tool via find|full|find \"\$TREE\" -name '*.mp3' -exec sh -c 'for f; do d=\${f%/*}; t=\${f##*/}; a=\${d%/*}; id3tool -t \"\${t%.mp3}\" -r \"\${a##*/}\" -a \"\${d##*/}\" \"\$f\"; done' sh {} +"
  "kid3-cli, once per folder|full|find \"\$TREE\" -name '*.mp3' -printf '%h\\0' | sort -zu | xargs -0 -I{} kid3-cli -c 'timeout off' -c 'select all' -c \"totag '%{artist}/%{album}/%{title}' 1\" -c save {}"
)

now() { date +%s.%N; }

declare -A times checks
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 0; round < rounds; ++round)); do
  echo "round $((round + 1)) of $rounds"
  for ((k = 0; k < ${#tools[@]}; ++k)); do
    # Each round starts with another tool, so none always runs first or last.
    IFS='|' read -r name which command <<<"${tools[(k + round) % ${#tools[@]}]}"
    original=$store/tree
    [[ $which == small ]] && original=$store/small
    cp -r "$original" "$runs/tree"
    start=$(now)
    (cd "$repo" && BUILD=$build TREE=$runs/tree JOURNAL=$runs/journal.txt bash -c "$command") \
      >"$runs/out.txt" 2>&1 || { echo "peers.sh: $name failed:" >&2; tail -5 "$runs/out.txt" >&2; exit 1; }
    end=$(now)
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    checks[$name]=$("$python" "$repo/bench/check_id3v1.py" "$original" "$runs/tree" 2>"$runs/faults.txt")
    rm -rf "$runs/tree"
    times[$name]="${times[$name]:-} $seconds"
    printf '  %-62s %9.3f s   %s\n' "$name" "$seconds" "${checks[$name]}"
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
value() { sed -n "s/.*\\b$1=\\([0-9]*\\).*/\\1/p" <<<"$2"; }

# The table's rows and the chart's data: seconds scaled to the full tree where timed on a part.
window_name="Morvane window, Xvfb"
window_median=$(median <<<"${times[$window_name]}")
rows=$runs/rows.md
data=$runs/chart.dat
: >"$rows"
: >"$data"
for entry in "${tools[@]}"; do
  IFS='|' read -r name which command <<<"$entry"
  measured=$(median <<<"${times[$name]}")
  scale=1
  note=""
  if [[ $which == small ]]; then
    scale=$(awk -v f="$files" -v s="$small_files" 'BEGIN { print f / s }')
    note=" (timed on $small_files files, ×$scale)"
  fi
  seconds=$(awk -v m="$measured" -v s="$scale" 'BEGIN { printf "%.3f", m * s }')
  rate=$(awk -v f="$files" -v s="$seconds" 'BEGIN { printf "%.0f", f / s }')
  versus=$(awk -v s="$seconds" -v w="$window_median" 'BEGIN { printf "%.2f", s / w }')
  check=${checks[$name]}
  total=$(value files "$check")
  right=$(value right "$check")
  utf8=$(value utf8 "$check")
  wrong=$(value wrong "$check")
  kept=$(value kept "$check")
  rewritten=$(value rewritten "$check")
  no_tag=$(value no_tag "$check")
  audio=$(value audio_intact "$check")
  written=$((total - kept))
  verdict="$right right"
  [[ $utf8 != 0 ]] && verdict+=", $utf8 as UTF-8 bytes"
  [[ $wrong != 0 ]] && verdict+=", $wrong wrong"
  [[ $no_tag != 0 ]] && verdict+=", $no_tag untagged"
  verdict+=" of $written written"
  existing="kept $kept"
  [[ $rewritten != 0 ]] && existing="rewritten $rewritten"
  [[ $kept != 0 && $rewritten != 0 ]] && existing="kept $kept, rewritten $rewritten"
  printf '| %s%s | %s | %s | %s | %s | %s | %s of %s |\n' "$name" "$note" "$seconds" \
    "$rate" "$versus" "$verdict" "$existing" "$audio" "$total" >>"$rows"
  label=${name%% (*}
  [[ $which == small ]] && label+=" (scaled)"
  colour=0x3a6ea5
  [[ $name == Morvane* ]] && colour=0xd9822b
  [[ $name == "syscall floor"* ]] && colour=0x999999
  printf '"%s" %s %s\n' "${label//\"/}" "$seconds" "$colour" >>"$data"
done

low=$(awk '{ v = $(NF - 1); if (min == "" || v < min) min = v } END { print min / 2 }' "$data")
cat >"$runs/chart.gp" <<EOF
set terminal pngcairo size 1000,580 font "DejaVu Sans,10"
set output "$repo/docs/peers.png"
set title "Tagging $files MP3 files with ID3v1 tags from their paths\\nmedian seconds, log scale, lower is better; Morvane in orange"
set style fill solid 0.85 border -1
set boxwidth 0.6
set logscale y
set yrange [$low:*]
set xrange [-0.6:*]
set ylabel "seconds"
set grid ytics
set xtics rotate by -30 left nomirror
set bmargin 11
set rmargin 14
set key off
plot "$data" using 0:2:3:xtic(1) with boxes linecolor rgb variable, \\
     "" using 0:(\$2 * 1.25):(sprintf("%.2f", \$2)) with labels
EOF
gnuplot "$runs/chart.gp"

# The machine and the tools, then the section of docs/benchmarks.md between its markers.
section=$runs/section.md
{
  echo "Measured $(date -u +%Y-%m-%d) with \`bench/peers.sh $(basename "$build")\` (what \`make bench-peers\` runs): the median of"
  echo "$rounds runs per tool, each on a fresh copy of the tree: $(sed 's/^tree: //' "$runs/tree.txt")."
  echo
  echo "Machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'), $(free -g | awk '/^Mem:/ { print $2 }') GiB,"
  echo "Linux $(uname -r), copies on $(df -T "$runs" | awk 'NR == 2 { print $2 }'); load average $(cut -d' ' -f1-3 /proc/loadavg) at the end."
  echo "Tools (Debian): $(dpkg-query -W -f='${Package} ${Version}, ' kid3-cli eyed3 id3tool python3-mutagen qt6-base-dev | sed 's/, $//')."
  echo
  echo "| Tool | Seconds | MP3 files/s | × Morvane window (Xvfb) | Tags it wrote, read back | Tags already there | Audio bytes intact |"
  echo "|---|---:|---:|---:|---|---|---|"
  cat "$rows"
  echo
  echo "Tags are read back by \`bench/check_id3v1.py\` from the last 128 bytes of every MP3 against the"
  echo "original tree. *Right*: title, artist and album are the names of the file (without .mp3), of"
  echo "the folder above its folder and of its folder, in Latin-1 and cut to 30 bytes; a name Latin-1"
  echo "cannot spell need only not be left in UTF-8. *As UTF-8 bytes*: what a Latin-1 reader shows as"
  echo "mojibake. *Tags already there*: files that ended in a tag before the run, left alone (kept) or"
  echo "tagged again (rewritten). *Audio bytes intact*: every byte before the tag unchanged, and the"
  echo "file 128 bytes longer, or as long when it had a tag."
  echo
  echo "![Seconds per tool, log scale](peers.png)"
  echo
  echo "Commands, run from the repository with \`\$TREE\` the copy, \`\$BUILD\` the build directory and"
  echo "\`\$JOURNAL\` a journal path (the time is that of the whole command, start-up included):"
  echo
  for entry in "${tools[@]}"; do
    IFS='|' read -r name which command <<<"$entry"
    echo "- $name:"
    echo
    echo "  \`\`\`sh"
    echo "  ${command//DISPLAY=$display/DISPLAY=:N}"
    echo "  \`\`\`"
  done
} >"$section"

"$python" - "$repo/docs/benchmarks.md" "$section" <<'EOF'
import sys
doc_path, section_path = sys.argv[1], sys.argv[2]
begin, end = "<!-- peers: begin -->", "<!-- peers: end -->"
doc = open(doc_path, encoding="utf-8").read()
section = open(section_path, encoding="utf-8").read()
if begin not in doc or end not in doc:
    sys.exit(f"peers.sh: {doc_path} lacks the markers {begin} and {end}")
head, rest = doc.split(begin, 1)
_, tail = rest.split(end, 1)
open(doc_path, "w", encoding="utf-8").write(head + begin + "\n" + section + end + tail)
EOF
echo "peers.sh: wrote docs/benchmarks.md and docs/peers.png"
