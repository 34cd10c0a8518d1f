#!/usr/bin/env bash
# Noise reduction quality side by side, from one run: brindle-cli denoise, sox noisered (its
# profile from the noise-only lead-in, the way its users run it, at 0.21) and ffmpeg's afftdn
# (its defaults, and nr=20). Speech is made by espeak-ng and mixed with white and with pink noise
# at a known level, so the clean voice is known:
#   SNR     10 log10(|s|^2 / |y - s|^2) over where the voice is (each output aligned first)
#   pauses  the level left where the voice is not
#   speech  the energy over the voice against the clean voice's
# Then the time of each on the same noisy speech repeated to five minutes (hyperfine).
# Not a test: it prints numbers.
#   bench/nr-quality.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
need_cli
need_tools espeak-ng sox soxi ffmpeg hyperfine /usr/bin/python3
/usr/bin/python3 -c 'import numpy' 2>/dev/null || { echo "python3-numpy is missing (scripts/install-deps.sh)"; exit 1; }
make_work_dir
W=$work

espeak-ng -s 150 -w "$W/sp.wav" "The quick brown fox jumps over the lazy dog. Noise reduction should keep every word clear, while the hiss between the words goes away. Seven silver swans swam silently seaward." >/dev/null
sox "$W/sp.wav" -r 44100 -c 1 -b 16 "$W/s.wav" pad 2 1 norm -6
len=$(soxi -D "$W/s.wav")
for kind in white pink; do
  sox -n -r 44100 -c 1 -b 16 "$W/n_$kind.wav" synth "$len" ${kind}noise vol 0.03
  sox -m -v 1 "$W/s.wav" -v 1 "$W/n_$kind.wav" -b 16 "$W/x_$kind.wav"
  "$cli" denoise "$W/x_$kind.wav" -o "$W/y_brindle_$kind.wav" -q
  sox "$W/x_$kind.wav" -n trim 0 1.8 noiseprof "$W/p_$kind" 2>/dev/null
  sox "$W/x_$kind.wav" "$W/y_sox_$kind.wav" noisered "$W/p_$kind" 0.21
  ffmpeg -v error -y -i "$W/x_$kind.wav" -af afftdn "$W/y_afftdn_$kind.wav"
  ffmpeg -v error -y -i "$W/x_$kind.wav" -af afftdn=nr=20:nf=-40 "$W/y_afftdn20_$kind.wav"
done

/usr/bin/python3 - "$W" <<'PY'
import subprocess, sys
import numpy as np
W = sys.argv[1]
def rd(p):
    b = subprocess.run(["ffmpeg", "-v", "error", "-i", p, "-ac", "1", "-f", "f64le", "-"],
                       capture_output=True, check=True).stdout
    fr = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                         "stream=sample_rate", "-of", "csv=p=0", p],
                        capture_output=True, text=True).stdout.strip()
    return np.frombuffer(b, np.float64), int(fr)
s, fs = rd(f"{W}/s.wav")
def aligned(y):
    # the lag that best matches the clean voice (a tool may delay its output)
    m = min(len(y), len(s)); best, lag = -1, 0
    for L in range(-4096, 4097, 64):
        a = s[max(0, -L):m - max(0, L)]; b = y[max(0, L):m - max(0, -L)]
        c = float(np.dot(a[:200000], b[:200000]))
        if c > best: best, lag = c, L
    for L in range(lag - 63, lag + 64):
        a = s[max(0, -L):m - max(0, L)]; b = y[max(0, L):m - max(0, -L)]
        c = float(np.dot(a[:200000], b[:200000]))
        if c > best: best, lag = c, L
    y = np.concatenate([y[lag:], np.zeros(lag)]) if lag >= 0 else np.concatenate([np.zeros(-lag), y[:lag]])
    return y, lag
act = np.convolve(np.abs(s) > 1e-4, np.ones(2205), 'same') > 0
def snr(y):
    m = min(len(y), len(s)); e = y[:m] - s[:m]; a = act[:m]
    return 10 * np.log10(np.sum(s[:m][a] ** 2) / max(np.sum(e[a] ** 2), 1e-12))
def pause_db(y):
    m = min(len(y), len(s)); q = y[:m][~act[:m]]
    return 20 * np.log10(np.sqrt(np.mean(q ** 2)) + 1e-12)
def speech_change(y):
    m = min(len(y), len(s)); a = act[:m]
    return 10 * np.log10(np.sum(y[:m][a] ** 2) / np.sum(s[:m][a] ** 2))
names = {"brindle": "brindle", "sox": "sox noisered 0.21", "afftdn": "afftdn (defaults)",
         "afftdn20": "afftdn nr=20"}
print("| noise | tool | SNR in dB | SNR out dB | gain dB | pauses dBFS | speech energy dB |")
print("|---|---|---|---|---|---|---|")
for kind in ("white", "pink"):
    x, _ = rd(f"{W}/x_{kind}.wav")
    for tool in names:
        y, fy = rd(f"{W}/y_{tool}_{kind}.wav")
        if fy != fs:
            print(f"| {kind} | {names[tool]} | rate {fy} != {fs} |"); continue
        y, lag = aligned(y)
        shown = names[tool] + (f" (lag {lag})" if lag else "")
        print(f"| {kind} | {shown} | {snr(x):.1f} | {snr(y):.1f} | {snr(y) - snr(x):+.1f} | "
              f"{pause_db(y):.1f} (in {pause_db(x):.1f}) | {speech_change(y):+.2f} |")
PY

# Five minutes of the noisy speech for the times: long enough that start-up is not the story.
reps=$(/usr/bin/python3 -c "import math; print(max(1, math.ceil(300 / $len) - 1))")
sox "$W/x_white.wav" "$W/long.wav" repeat "$reps"
echo
echo "time on $(soxi -d "$W/long.wav") of 44.1 kHz mono; load before the runs: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores shared)"
hyperfine --warmup 1 --runs "${RUNS:-5}" --export-json "$W/t.json" \
  -n brindle "$cli denoise $W/long.wav -o $W/l_brindle.wav -q" \
  -n sox "sox $W/long.wav -n trim 0 1.8 noiseprof $W/lp 2>/dev/null && sox $W/long.wav $W/l_sox.wav noisered $W/lp 0.21" \
  -n afftdn20 "ffmpeg -v error -y -i $W/long.wav -af afftdn=nr=20:nf=-40 $W/l_afftdn.wav" >/dev/null
/usr/bin/python3 - "$W/t.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
print("| tool | wall s (mean ± sd) | user + sys s | brindle / tool (wall) | brindle / tool (cpu) |")
print("|---|---|---|---|---|")
cpu = lambda x: x["user"] + x["system"]
for name in ("brindle", "sox", "afftdn20"):
    x = r[name]
    ratio = "" if name == "brindle" else f"{r['brindle']['mean'] / x['mean']:.2f}"
    cratio = "" if name == "brindle" else f"{cpu(r['brindle']) / cpu(x):.2f}"
    print(f"| {name} | {x['mean']:.3f} ± {x['stddev'] or 0:.3f} | {cpu(x):.3f} | {ratio} | {cratio} |")
PY
