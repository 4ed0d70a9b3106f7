# A whole download against the kernel's bare round trip: the same requests sent by a plain
# SG_IO loop. Figures only (INFO lines), and checks that every run ran whole.
mkdir -p /tmp/run && cd /tmp/run
load_modules 1 || fail "the USB and SCSI modules load"
make_gadget 0
start_player 0 "$DEVICE_STRING"
disk=$(wait_disk 0) || fail "the player's disk appears"
sg=/dev/$(ls "/sys/block/${disk#/dev/}/device/scsi_generic")
requests=$(wc -l </kma/expected/download.trace)

# Loops and downloads take turns (loop, download, loop, ...), so that a machine whose speed
# drifts weighs on both sides alike. The host's other work only ever adds time, so the fastest
# run of each is the truest figure of its cost; the medians are given beside them.
bare_loop() {
  t0=$(now)
  loop=$(time -p -o loop.time kma-sg-loop /kma/expected/download.trace "$sg")
  status=$?
  info "bench: the loop's processor time: $(grep -E '^(user|sys)' loop.time | tr '\n' ' ')"
  check "bench: the SG_IO loop sends every request ($loop)" [ $status = 0 ]
  bare="$bare $(elapsed "$t0" "$(now)")"
}
download_run() {
  t0=$(now)
  time -p -o download.time kmaflash download --device "$disk" --folder "$FOLDER" --events \
    >download.out 2>download.err
  status=$?
  info "bench: the download's processor time: $(grep -E '^(user|sys)' download.time | tr '\n' ' ')"
  check "bench: the download completes" [ $status = 0 ]
  downloads="$downloads $(elapsed "$t0" "$(now)")"
}
# Three downloads when the machine is quick enough, fewer when it is slow, so that a loaded
# host stays well inside the scenario's time limit.
bare=""
downloads=""
start=$(now)
bare_loop
runs=0
while [ $runs -lt 3 ]; do
  download_run
  bare_loop
  runs=$((runs + 1))
  [ "$(awk -v a="$start" -v b="$(now)" 'BEGIN {print (b - a < 90)}')" = 1 ] || break
done

# fastest LIST, median LIST: of numbers separated by spaces.
fastest() { echo $1 | tr ' ' '\n' | sort -n | head -n 1; }
median() {
  echo $1 | tr ' ' '\n' | sort -n |
    awk '{v[NR] = $1} END {printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
per() { awk -v s="$1" -v n="$requests" 'BEGIN {printf "%.2f", s * 1000 / n}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
info "bench: downloads$downloads s; bare SG_IO loops$bare s; $requests requests each"
info "bench: fastest download $(fastest "$downloads") s ($(per "$(fastest "$downloads")") ms per request), fastest loop $(fastest "$bare") s ($(per "$(fastest "$bare")") ms per request)"
info "bench: ratio download / bare loop $(ratio "$(fastest "$downloads")" "$(fastest "$bare")") (fastest runs), $(ratio "$(median "$downloads")" "$(median "$bare")") (medians)"
stop_player 0
