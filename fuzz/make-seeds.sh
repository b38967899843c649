#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target: small valid inputs, built
# here byte by byte, one directory per target (fuzz/seeds/<target>/ unless
# a directory is given). The inputs follow each target's framing, told at
# the top of its source file.
set -euo pipefail
out="${1:-$(cd "$(dirname "$0")" && pwd)/seeds}"

# ---- byte writers ----------------------------------------------------------

# Bytes from two-digit hexadecimal arguments.
hex() { local b; for b in "$@"; do printf "\\x$b"; done; }
u8() { printf "\\x$(printf %02x $(($1 & 0xFF)))"; }
le16() { local v=$(($1 & 0xFFFF)); u8 $v; u8 $((v >> 8)); }
le32() { local v=$(($1 & 0xFFFFFFFF)); le16 $v; le16 $((v >> 16)); }
# Format-16 samples.
f16() { local v; for v in "$@"; do le16 "$v"; done; }
# Format-212 samples, two per three bytes; an odd last one pairs with 0.
f212() {
  while [ $# -gt 0 ]; do
    local a=$(($1 & 0xFFF)) b=0
    shift
    if [ $# -gt 0 ]; then b=$(($1 & 0xFFF)); shift; fi
    u8 $a; u8 $((((a >> 8) & 0x0F) | ((b >> 4) & 0xF0))); u8 $b
  done
}
# A text with its 16-bit length in front.
sized() { le16 ${#1}; printf '%s' "$1"; }
# A ramp of n samples from start by step, wrapping into the 12-bit range.
ramp() {
  local n=$1 v=$2 step=$3 i
  for ((i = 0; i < n; i++)); do echo $((((v + i * step + 2048) % 4096 + 4096) % 4096 - 2048)); done
}
# A beat-like wave: a spike every period frames over a small ripple.
beats() {
  local n=$1 period=$2 i
  for ((i = 0; i < n; i++)); do
    if ((i % period == 0)); then echo 900; elif ((i % period == 1)); then echo -300; else echo $(((i * 7) % 40 - 20)); fi
  done
}

seed() { mkdir -p "$out/$1"; cat >"$out/$1/$2"; }

# ---- header: the whole input is a header file -------------------------------

seed header basic <<'EOF'
r7/2 2 360 650000 9:15:00 01/02/2003
r7.dat 212 200 11 1024 995 -1234 0 lead A
r7.dat 212 100(-5)/mV 12 0 0 0 0 Lead II with a long text
EOF
seed header comments <<'EOF'
rec 2 250 1000
# a comment line
rec.edf 16
rec.dat 16x2:3+12 12.5(-3)/uV 16 0 7 0 0 V5
rec.dat 16 200(3 16 12
rec.dat 16 200
EOF
printf 'rec 1 360 10\r\nrec.dat 212 0\r\n' | seed header crlf
# Gains that are not finite normal numbers, and the forms a number may take.
seed header odd-gains <<'EOF'
rec 8 360 10
a.dat 16 nan
b.dat 16 inf(3)/mV
c.dat 16 1e999
d.dat 16 1e-320
e.dat 16 -INFINITY
f.dat 16 0x1.8p3/uV
g.dat 16 +12.5e-1(4)
h.dat 16 12,5
EOF
{ printf 'rec 2 1 1\n%0300d.dat 16\nx.dat\n' 0; } | seed header long-line
{ printf 'many 40 100 100\n'; for i in $(seq 1 40); do printf 'm.dat 16 %d(%d)/mV 12 0 0 0 0 s%d\n' $((i * 10)) $i $i; done; } |
  seed header many-signals

# ---- signal: header, operations, then the signal file -----------------------

# Operation kinds (see signal_fuzz.cpp): 0 read physical, 1 seek seconds,
# 2 read raw, 3 seek frames, 4 read one frame in ADC units, 5 load again.
op() { u8 "$1"; le32 "$2"; }

{ sized $'rec 1 4 8\nrec.dat 16\n'; u8 4; op 0 3; op 1 1; op 2 8; op 3 2; f16 -1 4660 0 1 2 3 4 5; } |
  seed signal f16-one
{ sized $'rec 2 2 6\nrec.dat 16x2 200\nrec.dat 16 100(10)\n'; u8 5; op 0 2; op 3 6; op 3 7; op 2 3; op 4 0
  f16 -3 0 7 4 5 -9 1 1 1 2 2 2 3 3 3 4 4 4; } | seed signal f16-frames
{ sized $'rec 2 360 8\nrec.dat 212 200 12 0\nrec.dat 212 200 12 0\n'; u8 6; op 0 1; op 1 0; op 2 4; op 5 0; op 0 8; op 1 100
  f212 1 -254 -1 0 100 200 300 400 -500 -600 700 800 -900 -1000 1100 1200; } | seed signal f212-pairs
{ sized $'rec 1 360 9\nrec.dat 212\n'; u8 6; op 0 1; op 0 1; op 3 1; op 2 3; op 4 0; op 0 9
  f212 1 2 3 4 5 6 7 8 9; } | seed signal f212-pending
{ sized $'rec 3 100 4\nrec.dat 212x2 100(5)/mV 12 0\nrec.dat 212\nrec.dat 212x3\n'; u8 4; op 2 4; op 3 2; op 0 2; op 1 -1
  f212 $(ramp 24 -40 9); } | seed signal f212-mixed
{ sized $'rec 1 0 0\nrec.dat 80\n'; u8 2; op 0 1; op 1 0; f16 1 2; } | seed signal other-format

# ---- annotation: the whole input is an annotation file ----------------------

ann() { le16 $((($1 << 10) | $2)); }
skip() { ann 59 0; local v=$(($1 & 0xFFFFFFFF)); u8 $((v >> 16)); u8 $((v >> 24)); u8 $v; u8 $((v >> 8)); }
aux() { ann 63 ${#1}; printf '%s' "$1"; if ((${#1} % 2)); then u8 0; fi; }

{ ann 1 18; ann 0 0; } | seed annotation single
{ ann 1 18; ann 60 5; ann 1 300; ann 61 3; ann 62 1; ann 0 0; } | seed annotation modifiers
{ ann 1 10; skip 100000; ann 5 20; ann 0 0; } | seed annotation time-skip
{ ann 1 4; aux abc; ann 8 9; aux 'a forty-byte text that does not fit in it'; aux ''; ann 0 7; ann 0 0; } |
  seed annotation aux-texts
{ skip 50; ann 62 2; ann 60 9; ann 61 4; aux x; ann 1 1; ann 12 2; } | seed annotation leading-modifiers
# A shorter text after a longer one on the same annotation.
{ ann 1 4; aux 'the first text'; aux 2nd; ann 2 6; ann 0 0; } | seed annotation aux-twice

# ---- amplitude: header, annotation file (none when empty), signal file ------

{ sized $'rec 1 360 800\nrec.dat 212\n'; le16 0; f212 $(ramp 800 -300 37); } | seed amplitude rms-212
{ sized $'rec 2 360 400\nrec.dat 16\nrec.dat 16 100(20)\n'; le16 0; f16 $(paste -d' ' <(beats 400 50) <(ramp 400 0 3)); } |
  seed amplitude rms-16
beatfile() { ann 1 20; ann 5 20; ann 1 20; ann 2 40; ann 31 5; ann 38 35; skip 40; ann 1 0; ann 60 3; ann 1 40; ann 0 0; }
{ sized $'rec 1 100 400\nrec.dat 212\n'; le16 $(beatfile | wc -c); beatfile; f212 $(beats 400 40); } |
  seed amplitude peak-to-peak
{ sized $'rec 2 20 200\nrec.dat 16\nrec.dat 16\n'; le16 4; ann 1 0; ann 0 0; f16 $(beats 400 20); } |
  seed amplitude beat-at-start

# ---- stress: clean header, annotations, noise header, ratio, mode, clean
# signal file, noise signal file ---------------------------------------------

# A part of an input with its 16-bit length in front, from a command's output.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
part() { "$@" >"$work/part"; le16 "$(wc -c <"$work/part")"; cat "$work/part"; }

# At 1 frame per second the noise switches on at frame 300 and every 120
# frames after, so small records cross several switches.
two=$'clean 2 1 500\nc.dat 212 200 12 0 0 0 0 A\nc.dat 212 100(5) 12 0 0 0 0 B\n'
{ sized "$two"; le16 0; sized $'noise 2 1 100\nn.dat 212\nn.dat 212\n'; u8 6; u8 6
  part f212 $(ramp 1000 -500 7); f212 $(ramp 200 -100 13); } | seed stress two-signals
{ sized "$two"; le16 0; sized $'noise 1 1 70\nn.dat 16\n'; u8 250; u8 5
  part f212 $(ramp 1000 300 11); f16 $(ramp 70 -900 29); } | seed stress stepwise-one-noise-signal
{ sized $'clean 3 1 450\nc.dat 212\nc.dat 212\nc.dat 212\n'; part beatfile; sized $'noise 2 1 50\nn.dat 212\nn.dat 212\n'
  u8 0; u8 4; part f212 $(beats 1350 9); f212 $(ramp 100 0 17); } | seed stress three-signals-annotated
{ sized $'clean 1 1 400\nc.dat 16\n'; le16 0; sized $'noise 1 1 0\nn.dat 16\n'; u8 12; u8 1
  part f16 $(ramp 400 5 3); } | seed stress empty-noise

# ---- aha: the whole input is an AHA text file -------------------------------

aha() { local k; for ((k = 0; k < $1; k++)); do printf '%d,%d,"%s"\n' $((k * 9 - 200)) $((50 - k * 3)) "${2:-N}"; done; }
aha 30 | seed aha lines
aha 20 V | sed 's/$/\r/' | seed aha crlf
{ aha 5; printf ' 2048, -2049,"A" and more\n'; printf '%0128d\n' 7; } | seed aha edges
{ aha 3; printf '\n'; } | seed aha blank-line

# ---- edf: the whole input is an EDF file ------------------------------------

field() { printf "%-$2.$2s" "$1"; }
# edf RECORDS DURATION SIGNALS, then per signal: label units physical-min
# physical-max digital-min digital-max samples-per-record.
edfheader() {
  local records=$1 duration=$2 ns=$3 s
  shift 3
  field 0 8; field "patient x" 80; field "recording y" 80; field 01.02.03 8; field 04.05.06 8
  field $((256 * (ns + 1))) 8; field "" 44; field "$records" 8; field "$duration" 8; field "$ns" 4
  local -a label units pmin pmax dmin dmax spr
  for ((s = 0; s < ns; s++)); do
    label+=("$1"); units+=("$2"); pmin+=("$3"); pmax+=("$4"); dmin+=("$5"); dmax+=("$6"); spr+=("$7")
    shift 7
  done
  for s in "${label[@]}"; do field "$s" 16; done
  for s in "${label[@]}"; do field "transducer" 80; done
  for s in "${units[@]}"; do field "$s" 8; done
  for s in "${pmin[@]}"; do field "$s" 8; done
  for s in "${pmax[@]}"; do field "$s" 8; done
  for s in "${dmin[@]}"; do field "$s" 8; done
  for s in "${dmax[@]}"; do field "$s" 8; done
  for s in "${label[@]}"; do field "HP:0.1Hz" 80; done
  for s in "${spr[@]}"; do field "$s" 8; done
  for s in "${label[@]}"; do field "" 32; done
}
{ edfheader 2 1 1 ECG mV -10 10 -2048 2047 50; f16 $(ramp 100 -1800 37); } | seed edf one-signal
{ edfheader 2 1 2 Resp mV 0 10 0 1000 5 ECG uV -2048 2047 -2048 2047 50; f16 $(ramp 110 0 41); } |
  seed edf two-rates
{ edfheader -1 0.5 1 EEG uV -3276.8 3276.7 -32768 32767 64; f16 $(ramp 150 100 5); } | seed edf half-second-cut
{ edfheader 1 1 2 "" "" 0 4095 0 4095 8 "A  B" "m V" -3276.8 3276.8 -32768 32767 8; } | seed edf header-only
# n identical signals: the seven fields of edfheader, n times over.
signals() { local n=$1 i; shift; for ((i = 0; i < n; i++)); do printf '%s\n' "$@"; done; }
# Data records of 2^32 and 2^32 + 4 bytes, sizes that a 32-bit size_t cuts
# to 0 and to 4: nothing of them can be converted there.
mapfile -t wide < <(signals 32 s mV -1 1 -32768 32767 67108864)
edfheader 1 1 32 "${wide[@]}" | seed edf record-bytes-2p32
mapfile -t wide < <(signals 25 s mV -1 1 -32768 32767 85899346)
{ edfheader 1 1 25 "${wide[@]}"; f16 $(ramp 64 0 99); } | seed edf record-bytes-2p32-plus-4
# More signals than a header can hold.
mapfile -t wide < <(signals 37 s mV -1 1 -32768 32767 1)
{ edfheader 3 1 37 "${wide[@]}"; f16 $(ramp 111 -700 13); } | seed edf signals-37
# Units with brackets, which the gain token of a header would read as a baseline.
{ edfheader 2 1 2 ECG "(V)" -49.95 49.95 0 999 4 Resp "m)V(" 0 10 0 1000 4; f16 $(ramp 16 0 61); } |
  seed edf units-brackets
