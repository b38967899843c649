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
