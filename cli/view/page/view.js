// tavo view: a record drawn on ECG paper, and optionally a second record in
// step below it. The server reduces the signal data to one minimum and
// maximum per pixel for the range asked, so any zoom draws at most a few
// thousand points; the page asks for three screens' worth (one either side)
// so that scrolling draws from data at hand.
"use strict";

const PX_PER_MM = 4;                 // screen pixels per millimetre of paper
const PAPER_SPEED = 25;              // mm/s: the speed at which the grid's cells are square
const MM_PER_MV = 10;                // at gain 1
const SMALL_S = 0.04, LARGE_S = 0.2; // the grid's small and large squares
const SMALL_MV = 0.1, LARGE_MV = 0.5;
const AXIS_H = 24;                   // time labels
const LABEL_GUTTER = 160;            // where the wheel scrolls the lanes instead of zooming
const BAND_H = 20;                   // a record's name and its annotation codes
const LANE_GAP = 4;
const OTHER_LANE_H = 120;            // a lane in units other than mV
const MAX_WIDTH = 8192;              // the server's limit for one request
const COARSE_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200];
const COLORS = {
  paper: "#fffaf7", small: "#f7d9d5", large: "#e9a39b", axis: "#333",
  curves: ["#16244d", "#0b5c3a"], marker: "rgba(70,70,70,0.55)", markerOther: "#c0392b",
  shade: "rgba(245,145,30,0.20)", shadeText: "#b45f06", band: "#f0f0ec", label: "rgba(255,255,255,0.85)",
  density: "#8a97a6", clip: "#d0021b", rate: "#1d3f8f", viewBox: "rgba(60,120,220,0.18)", afterEnd: "rgba(120,120,120,0.35)",
};

// Annotation codes as the letters a reader knows, and what they mean.
const CODES = {
  1: ["N", "normal beat"], 2: ["L", "left bundle branch block beat"], 3: ["R", "right bundle branch block beat"],
  4: ["a", "aberrated atrial premature beat"], 5: ["V", "premature ventricular contraction"],
  6: ["F", "fusion of ventricular and normal beat"], 7: ["J", "junctional premature beat"],
  8: ["A", "atrial premature beat"], 9: ["S", "supraventricular premature beat"], 10: ["E", "ventricular escape beat"],
  11: ["j", "junctional escape beat"], 12: ["/", "paced beat"], 13: ["Q", "unclassifiable beat"],
  14: ["~", "signal quality change"], 16: ["|", "isolated QRS-like artefact"], 18: ["s", "ST change"],
  19: ["T", "T-wave change"], 20: ["*", "systole"], 21: ["D", "diastole"], 22: ["\"", "comment"],
  23: ["=", "measurement"], 24: ["p", "P-wave peak"], 25: ["B", "bundle branch block beat"],
  26: ["^", "non-conducted pacer spike"], 27: ["t", "T-wave peak"], 28: ["+", "rhythm change"],
  29: ["u", "U-wave peak"], 30: ["?", "learning"], 31: ["!", "ventricular flutter wave"],
  32: ["[", "start of ventricular flutter"], 33: ["]", "end of ventricular flutter"], 34: ["e", "atrial escape beat"],
  35: ["n", "supraventricular escape beat"], 36: ["@", "link"], 37: ["x", "non-conducted P-wave"],
  38: ["f", "fusion of paced and normal beat"], 39: ["(", "waveform onset"], 40: [")", "waveform end"],
  41: ["r", "R-on-T premature ventricular contraction"],
};
// The codes that mark a beat: the heart rate counts them.
const BEAT_CODES = new Set([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 25, 34, 35, 38, 41]);
function letter(code) { return CODES[code] ? CODES[code][0] : String(code); }
function meaning(code) { return CODES[code] ? CODES[code][1] : "code of its own"; }

const $ = (id) => document.getElementById(id);
const canvas = $("canvas");
const ctx = canvas.getContext("2d");
const params = new URLSearchParams(location.search);

const view = {
  records: [],      // the record and the one compared with it
  t0: 0,            // time at the left edge, seconds
  span: 10,         // seconds shown
  gain: 1,
  shade: false,
  shaded: null,     // the record whose noise-on segments are shaded
  noiseOn: [],      // [[start, end], ...] seconds
  width: 0,         // plot width and height, CSS pixels
  height: 0,        // of the canvas
  content: 0,       // of all lanes, of which the canvas shows from scrollY on
  scrollY: 0,
  list: [],         // annotations of the list
  listed: null,     // the record they are of
  listFrom: 0,      // and the times they cover
  listTo: 0,
  listShown: null,  // the list's first annotation in the view, when last brought into sight
  drawn: { lanes: [], markers: [], shaded: [], density: [], clipped: [], end: null },
};

// ---- Text -----------------------------------------------------------------

function two(n) { return String(n).padStart(2, "0"); }

// A time as h:mm:ss or m:ss, with the decimals asked for.
function clock(seconds, decimals = 0) {
  const scale = 10 ** decimals;
  const units = Math.round(seconds * scale);
  const whole = Math.floor(units / scale), fraction = units % scale;
  const h = Math.floor(whole / 3600), m = Math.floor(whole / 60) % 60, s = whole % 60;
  const tail = decimals > 0 ? "." + String(fraction).padStart(decimals, "0") : "";
  return (h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`) + tail;
}

function spanText(seconds) {
  if (seconds < 60) return `${+seconds.toFixed(3)} s`;
  if (seconds < 3600) return `${+(seconds / 60).toFixed(2)} min`;
  return `${+(seconds / 3600).toFixed(2)} h`;
}

// "1:02:03.5", "5:00" or "300" as seconds; NaN when it is none of these.
function parseTime(text) {
  const parts = text.trim().split(":");
  if (parts.length > 3 || parts.some((p) => !/^\d+(\.\d*)?$/.test(p))) return NaN;
  if (parts.slice(0, -1).some((p) => p.includes("."))) return NaN;
  return parts.reduce((total, p) => total * 60 + Number(p), 0);
}

function status(text) { $("status").textContent = text || ""; }

// ---- Server ---------------------------------------------------------------

function recordPath(id) { return "/api/records/" + id.split("/").map(encodeURIComponent).join("/"); }

// When the server stops (the program was ended), a request that gets no
// answer says so and is made again every second: the page keeps its view
// and its choices, and goes on when a server answers again.
const STOPPED = "The viewer stopped: tavo view does not answer. Trying again every second…";
async function getJson(url) {
  for (;;) {
    let reply, body;
    try {
      reply = await fetch(url);
      body = await reply.json();
    } catch (error) {
      if (reply && reply.ok === false) throw new Error(reply.statusText);
      status(STOPPED);
      await new Promise((done) => setTimeout(done, 1000));
      continue;
    }
    if ($("status").textContent === STOPPED) status("");
    if (!reply.ok) throw new Error(body.error || reply.statusText);
    return body;
  }
}

// ---- Geometry -------------------------------------------------------------

function duration() { return view.records[0].header.duration; }
function minSpan() { return Math.min(1, duration()); }
function pxPerSec() { return view.width / view.span; }
function xOf(t) { return (t - view.t0) * pxPerSec(); }
function pxPerMv() { return MM_PER_MV * PX_PER_MM * view.gain; }
function paperSpan() { return view.width / (PAPER_SPEED * PX_PER_MM); }

// The longest span: the whole record, or the screen at paper speed when
// the record is shorter than that (it then ends before the screen does).
function maxSpan() { return Math.max(duration(), paperSpan()); }

function clampView() {
  view.span = Math.min(Math.max(view.span, minSpan()), maxSpan());
  view.t0 = Math.min(Math.max(view.t0, 0), Math.max(0, duration() - view.span));
}

// A signal's ordinary range, from its minimum and maximum in each second
// at a few places in the record: the lowest value that three seconds in
// four reach down to and the highest that three in four reach up to, so
// that stray spikes, however often they come, do not widen the lane.
function typicalRange(typical, signal) {
  if (!typical) return null;
  const low = typical[signal].low.filter(Number.isFinite).sort((a, b) => a - b);
  const high = typical[signal].high.filter(Number.isFinite).sort((a, b) => a - b);
  if (low.length === 0 || high.length === 0) return null;
  return [low[Math.floor(0.75 * (low.length - 1))], high[Math.ceil(0.25 * (high.length - 1))]];
}

// Lanes: one per signal, on one mV scale for every lead; other units get a
// scale of their own. Each lane spans the signal's typical range.
function layout() {
  let y = AXIS_H;
  for (const record of view.records) {
    record.bandTop = y;
    y += BAND_H;
    record.lanes = record.header.signals.map((signal, index) => {
      const range = typicalRange(record.typical, index);
      const lane = { record: record.header.id, signal: index, label: signal.label, units: signal.units, top: y };
      if (signal.units === "mV") {
        const [low, high] = range || [-1, 1];
        // Room above and below for the beats taller or deeper than most.
        const margin = Math.max(0.3, 0.4 * (high - low));
        let bottom = Math.floor((low - margin) / LARGE_MV) * LARGE_MV;
        let top = Math.ceil((high + margin) / LARGE_MV) * LARGE_MV;
        if (top - bottom > 6) { const middle = Math.round((top + bottom) / 2); bottom = middle - 3; top = middle + 3; }
        if (top - bottom < 1.5) top = bottom + 1.5;
        Object.assign(lane, { low: bottom, high: top, pxPerUnit: pxPerMv(), ecg: true });
      } else {
        let [low, high] = range || [-1, 1];
        if (!(high > low)) { low -= 1; high += 1; }
        const margin = (high - low) * 0.25;
        Object.assign(lane, { low: low - margin, high: high + margin, ecg: false });
        lane.pxPerUnit = OTHER_LANE_H / (lane.high - lane.low);
      }
      lane.height = Math.round((lane.high - lane.low) * lane.pxPerUnit);
      lane.bottom = lane.top + lane.height;
      y = lane.bottom + LANE_GAP;
      return lane;
    });
  }
  view.content = y;
  resizeCanvas();
}

// The canvas is at most as tall as the window leaves room for; taller
// lanes scroll under the time axis, which stays in view.
function overflowing() { return view.content > view.height; }

function scrollLanes(pixels) {
  const most = Math.max(0, view.content - view.height);
  const scrollY = Math.min(Math.max(view.scrollY + pixels, 0), most);
  if (scrollY === view.scrollY) return;
  view.scrollY = scrollY;
  requestDraw();
}

function resizeCanvas() {
  const dpr = window.devicePixelRatio || 1;
  view.width = Math.max(100, canvas.clientWidth);
  const top = canvas.getBoundingClientRect().top + window.scrollY;
  view.height = Math.min(view.content, Math.max(240, Math.floor(window.innerHeight - top - 56)));
  view.scrollY = Math.min(view.scrollY, Math.max(0, view.content - view.height));
  canvas.width = Math.round(view.width * dpr);
  canvas.height = Math.round(view.height * dpr);
  canvas.style.height = view.height + "px";
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  clampView();
}

// ---- Drawing --------------------------------------------------------------

let drawPending = false;
function requestDraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => { drawPending = false; draw(); });
}

function vline(x, top, bottom) {
  const px = Math.round(x) + 0.5;
  ctx.moveTo(px, top);
  ctx.lineTo(px, bottom);
}

function hline(y, left, right) {
  const py = Math.round(y) + 0.5;
  ctx.moveTo(left, py);
  ctx.lineTo(right, py);
}

// Vertical lines at multiples of step seconds within the view.
function timeLines(step, top, bottom) {
  const first = Math.ceil(view.t0 / step - 1e-9);
  const last = Math.floor((view.t0 + view.span) / step + 1e-9);
  for (let k = first; k <= last; k++) vline(xOf(k * step), top, bottom);
}

// The grid's time lines: small and large squares where they are at least
// 3 pixels apart, else whole seconds, minutes or hours as room allows.
function timeGrid() {
  const ps = pxPerSec();
  const steps = [];
  if (SMALL_S * ps >= 3) steps.push([SMALL_S, COLORS.small]);
  if (LARGE_S * ps >= 3) steps.push([LARGE_S, COLORS.large]);
  else steps.push([COARSE_STEPS.find((s) => s * ps >= 8) || COARSE_STEPS[COARSE_STEPS.length - 1], COLORS.large]);
  return steps;
}

function labelStep() {
  const ps = pxPerSec();
  return [LARGE_S, ...COARSE_STEPS].find((s) => s * ps >= 90) || COARSE_STEPS[COARSE_STEPS.length - 1];
}

function drawAxis() {
  const step = labelStep();
  const decimals = step < 1 ? 1 : 0;
  ctx.fillStyle = "#fff";
  ctx.fillRect(0, 0, view.width, AXIS_H);
  ctx.strokeStyle = COLORS.axis;
  ctx.fillStyle = COLORS.axis;
  ctx.font = "12px 'DejaVu Sans', Verdana, sans-serif";
  ctx.textAlign = "center";
  ctx.textBaseline = "alphabetic";
  ctx.beginPath();
  timeLines(step, AXIS_H - 5, AXIS_H);
  ctx.stroke();
  const first = Math.ceil(view.t0 / step - 1e-9), last = Math.floor((view.t0 + view.span) / step + 1e-9);
  for (let k = first; k <= last; k++) {
    const x = xOf(k * step);
    if (x > 20 && x < view.width - 20) ctx.fillText(clock(k * step, decimals), x, AXIS_H - 8);
  }
}

function laneY(lane, value) { return lane.top + (lane.high - value) * lane.pxPerUnit; }

function drawLaneGrid(lane) {
  ctx.lineWidth = 1;
  for (const [step, color] of timeGrid()) {
    ctx.strokeStyle = color;
    ctx.beginPath();
    timeLines(step, lane.top, lane.bottom);
    ctx.stroke();
  }
  const rows = lane.ecg ? [[SMALL_MV, COLORS.small], [LARGE_MV, COLORS.large]] : [[niceStep(lane.high - lane.low), COLORS.large]];
  for (const [step, color] of rows) {
    if (step * lane.pxPerUnit < 3) continue;
    ctx.strokeStyle = color;
    ctx.beginPath();
    for (let k = Math.ceil(lane.low / step - 1e-9); k * step <= lane.high + 1e-9; k++) hline(laneY(lane, k * step), 0, view.width);
    ctx.stroke();
  }
}

function niceStep(range) {
  const raw = range / 4, power = 10 ** Math.floor(Math.log10(raw));
  return [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
}

// The signal as the server reduced it: one vertical stroke from minimum to
// maximum per bucket, joined to the next; single frames as a polyline.
function drawCurve(lane, data, color) {
  const signal = data.signals[lane.signal];
  const ps = pxPerSec(), f = data.frequency, step = data.step;
  const bucketPx = (step / f) * ps;
  const first = Math.max(0, Math.floor(((view.t0 * f) - data.first) / step) - 1);
  const last = Math.min(data.count - 1, Math.ceil((((view.t0 + view.span) * f) - data.first) / step) + 1);
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, lane.top, view.width, lane.height);
  ctx.clip();
  ctx.strokeStyle = color;
  ctx.lineWidth = bucketPx > 2 ? 1.4 : 1;
  ctx.lineJoin = "round";
  ctx.beginPath();
  for (let i = first; i <= last; i++) {
    const x = xOf((data.first + i * step) / f) + (step > 1 ? bucketPx / 2 : 0);
    const low = laneY(lane, signal.low[i]), high = laneY(lane, signal.high[i]);
    if (i === first) ctx.moveTo(x, low);
    if (step === 1) ctx.lineTo(x, low);
    else if (i % 2) { ctx.lineTo(x, high); ctx.lineTo(x, low); }
    else { ctx.lineTo(x, low); ctx.lineTo(x, high); }
  }
  ctx.stroke();
  ctx.restore();
  drawClipping(lane, signal, first, last, (i) => xOf((data.first + i * step) / f) + (step > 1 ? bucketPx / 2 : 0));
}

// Where a trace goes past its lane's edge: a mark on that edge, so that
// a clipped peak is not taken for a flat one.
function drawClipping(lane, signal, first, last, xAt) {
  ctx.fillStyle = COLORS.clip;
  let lastX = -Infinity;
  for (let i = first; i <= last; i++) {
    const over = signal.high[i] > lane.high, under = signal.low[i] < lane.low;
    if (!over && !under) continue;
    const x = Math.round(xAt(i));
    if (x < 0 || x > view.width || x - lastX < 3) continue;
    lastX = x;
    if (over) ctx.fillRect(x - 2, lane.top, 5, 4);
    if (under) ctx.fillRect(x - 2, lane.bottom - 4, 5, 4);
    view.drawn.clipped.push({ record: lane.record, signal: lane.signal, x, over, under });
  }
}

// A lane in other units than mV: its values beside its grid lines.
function drawScale(lane) {
  if (lane.ecg) return;
  const step = niceStep(lane.high - lane.low);
  ctx.font = "11px 'DejaVu Sans', Verdana, sans-serif";
  ctx.textAlign = "right";
  ctx.textBaseline = "middle";
  lane.scale = [];
  for (let k = Math.ceil(lane.low / step - 1e-9); k * step <= lane.high + 1e-9; k++) {
    const y = laneY(lane, k * step);
    if (y < lane.top + 8 || y > lane.bottom - 6) continue;
    const text = `${+(k * step).toPrecision(6)} ${lane.units}`;
    ctx.fillStyle = COLORS.label;
    ctx.fillRect(view.width - ctx.measureText(text).width - 8, y - 7, ctx.measureText(text).width + 6, 14);
    ctx.fillStyle = COLORS.axis;
    ctx.fillText(text, view.width - 4, y);
    lane.scale.push({ value: k * step, y });
  }
}

function drawLabel(lane) {
  ctx.font = "12px 'DejaVu Sans', Verdana, sans-serif";
  const text = lane.label;
  const width = ctx.measureText(text).width + 10;
  ctx.fillStyle = COLORS.label;
  ctx.fillRect(4, lane.top + 3, width, 17);
  ctx.fillStyle = "#222";
  ctx.textAlign = "left";
  ctx.textBaseline = "middle";
  ctx.fillText(text, 9, lane.top + 12);
}

function drawShading(record) {
  if (!view.shade || view.shaded !== record) return;
  const top = record.bandTop, bottom = record.lanes[record.lanes.length - 1].bottom;
  for (const [start, end] of view.noiseOn) {
    const x0 = Math.max(0, xOf(start)), x1 = Math.min(view.width, xOf(end));
    if (x1 <= x0) continue;
    ctx.fillStyle = COLORS.shade;
    ctx.fillRect(x0, top, x1 - x0, bottom - top);
    view.drawn.shaded.push({ record: record.header.id, start, end, x0, x1 });
  }
}

// A record shorter than the screen at paper speed ends before the screen
// does: the rest of its lanes is greyed.
function drawAfterEnd(record) {
  const x = xOf(record.header.duration);
  if (x >= view.width) return;
  const top = record.bandTop + BAND_H, bottom = record.lanes[record.lanes.length - 1].bottom;
  ctx.fillStyle = COLORS.afterEnd;
  ctx.fillRect(Math.max(0, x), top, view.width - Math.max(0, x), bottom - top);
  if (record === view.records[0]) view.drawn.end = x;
}

function drawBand(record) {
  ctx.fillStyle = COLORS.band;
  ctx.fillRect(0, record.bandTop, view.width, BAND_H);
}

function drawName(record) {
  const h = record.header;
  const text = `${h.id}  ${h.frequency} Hz` + (view.shade && view.shaded === record ? "  (stress-test output: noise on shaded)" : "");
  ctx.font = "bold 12px 'DejaVu Sans', Verdana, sans-serif";
  const width = ctx.measureText(text).width + 12;
  ctx.fillStyle = COLORS.band;
  ctx.fillRect(0, record.bandTop, width, BAND_H);
  ctx.fillStyle = "#333";
  ctx.textAlign = "left";
  ctx.textBaseline = "middle";
  ctx.fillText(text, 6, record.bandTop + BAND_H / 2);
}

// Annotation markers: the code in the record's band and a dashed line
// through its lanes, or through every lane when the other record has no
// annotations of its own (a stress-test output and its clean record); when
// they crowd, ticks in the band alone.
function drawMarkers(record) {
  const reply = record.annotations;
  if (!reply) return;
  if (reply.buckets) drawDensity(record, reply.buckets);
  const alone = view.records.every((r) => r === record || r.header.annotations === 0);
  const inView = reply.annotations.filter((a) => a.time >= view.t0 && a.time <= view.t0 + view.span);
  const crowded = inView.length > view.width / 14;
  const top = record.bandTop;
  const bottom = alone ? view.content - LANE_GAP : record.lanes[record.lanes.length - 1].bottom;
  for (const a of inView) {
    const x = Math.round(xOf(a.time)) + 0.5;
    const color = a.code === 1 ? COLORS.marker : COLORS.markerOther;
    ctx.strokeStyle = color;
    ctx.lineWidth = 1;
    ctx.beginPath();
    if (crowded) {
      ctx.moveTo(x, top + 4);
      ctx.lineTo(x, top + BAND_H - 4);
      ctx.stroke();
    } else {
      ctx.setLineDash([3, 3]);
      ctx.moveTo(x, top + BAND_H);
      ctx.lineTo(x, bottom);
      ctx.stroke();
      ctx.setLineDash([]);
      ctx.fillStyle = color;
      ctx.font = "bold 12px 'DejaVu Sans', Verdana, sans-serif";
      ctx.textAlign = "center";
      ctx.textBaseline = "middle";
      ctx.fillText(letter(a.code), x, top + BAND_H / 2);
    }
    view.drawn.markers.push({ record: record.header.id, time: a.time, code: a.code, x, line: !crowded });
  }
}

// Where a range holds more annotations than one reply lists: how many
// fall in each bucket, as bars in the record's band (the tallest fills
// it); the beats other than normal ones are drawn one by one on top.
function drawDensity(record, buckets) {
  const f = record.header.frequency;
  const totals = new Array(buckets.count).fill(0);
  for (const { counts } of buckets.codes) counts.forEach((n, i) => { totals[i] += n; });
  const most = Math.max(1, ...totals);
  const bottom = record.bandTop + BAND_H - 2;
  ctx.fillStyle = COLORS.density;
  totals.forEach((n, i) => {
    if (n === 0) return;
    // Whole pixels, so that neighbouring bars meet without seams.
    const x = Math.round(xOf((buckets.first + i * buckets.step) / f));
    const right = Math.max(x + 1, Math.round(xOf((buckets.first + (i + 1) * buckets.step) / f)));
    if (right < 0 || x > view.width) return;
    const height = Math.max(1, Math.round((n / most) * (BAND_H - 4)));
    ctx.fillRect(x, bottom - height, right - x, height);
    view.drawn.density.push({ record: record.header.id, x, width: right - x, count: n, height });
  });
}

function draw() {
  if (view.records.length === 0) return;
  view.drawn = { lanes: [], markers: [], shaded: [], density: [], clipped: [], end: null };
  ctx.clearRect(0, 0, view.width, view.height);
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, AXIS_H, view.width, view.height - AXIS_H);
  ctx.clip();
  ctx.translate(0, -view.scrollY);
  view.records.forEach((record, index) => {
    drawBand(record);
    for (const lane of record.lanes) {
      ctx.fillStyle = COLORS.paper;
      ctx.fillRect(0, lane.top, view.width, lane.height);
    }
    drawShading(record);
    for (const lane of record.lanes) {
      drawLaneGrid(lane);
      if (record.data) drawCurve(lane, record.data, COLORS.curves[index]);
      drawScale(lane);
      view.drawn.lanes.push({ ...lane });
    }
    drawAfterEnd(record);
  });
  view.records.forEach(drawMarkers);
  for (const record of view.records) {
    drawName(record);
    record.lanes.forEach(drawLabel);
  }
  ctx.restore();
  drawAxis();
  drawLaneScroll();
  showRange();
  drawOverview();
  updateScrollbar();
  scheduleListHighlight();
}

// Where the lanes in sight are among all of them, when they do not fit.
function drawLaneScroll() {
  if (!overflowing()) return;
  const room = view.height - AXIS_H;
  ctx.fillStyle = "rgba(0,0,0,0.12)";
  ctx.fillRect(view.width - 6, AXIS_H, 6, room);
  ctx.fillStyle = "rgba(60,80,110,0.55)";
  ctx.fillRect(view.width - 6, AXIS_H + (view.scrollY / view.content) * room, 6, (view.height / view.content) * room);
}

function showRange() {
  const decimals = view.span < 60 ? 3 : 0;
  $("range").textContent = `${clock(view.t0, decimals)} to ${clock(view.t0 + view.span, decimals)}  (${spanText(view.span)} of ${clock(duration())})`;
}

// ---- Overview -------------------------------------------------------------

const OVERVIEW_H = 64, RATE_TOP = 200;  // bpm at the strip's top
const overviewCanvas = $("overview");
const overviewCtx = overviewCanvas.getContext("2d");

// The whole record's beats per pixel column of the strip: the heart rate
// in beats per minute and the beats other than normal per minute, each
// over a minute about the column (a column of a short record holds too
// few beats for a rate of its own).
async function loadOverview(record) {
  const h = record.header;
  if (h.annotations === 0 || h.frames === 0) return null;
  const columns = Math.max(2, Math.min(MAX_WIDTH, overviewCanvas.clientWidth || canvas.clientWidth));
  const reply = await getJson(`${recordPath(h.id)}/annotations?from=0&to=${h.duration}&width=${columns}`);
  const perColumn = h.duration / columns;
  const beats = new Array(columns).fill(0), other = new Array(columns).fill(0);
  const add = (time, code, n) => {
    if (!BEAT_CODES.has(code)) return;
    const column = Math.min(columns - 1, Math.floor(time / perColumn));
    beats[column] += n;
    if (code !== 1) other[column] += n;
  };
  if (reply.buckets) {
    const b = reply.buckets;
    for (const { code, counts } of b.codes) counts.forEach((n, i) => { if (n) add((b.first + (i + 0.5) * b.step) / h.frequency, code, n); });
  } else {
    for (const a of reply.annotations) add(a.time, a.code, 1);
  }
  const half = Math.floor(Math.max(1, Math.ceil(60 / perColumn)) / 2);
  const perMinute = (counts) => counts.map((_, i) => {
    const first = Math.max(0, i - half), last = Math.min(columns - 1, i + half);
    let n = 0;
    for (let k = first; k <= last; k++) n += counts[k];
    return (n / ((last - first + 1) * perColumn)) * 60;
  });
  return { columns, rate: perMinute(beats), other: perMinute(other) };
}

function drawOverview() {
  const record = view.records[0];
  if (overviewCanvas.hidden || !record || !record.strip) return;
  const strip = record.strip, dpr = window.devicePixelRatio || 1;
  const width = overviewCanvas.clientWidth;
  if (overviewCanvas.width !== Math.round(width * dpr)) {
    overviewCanvas.width = Math.round(width * dpr);
    overviewCanvas.height = Math.round(OVERVIEW_H * dpr);
  }
  const c = overviewCtx;
  c.setTransform(dpr, 0, 0, dpr, 0, 0);
  c.fillStyle = "#fff";
  c.fillRect(0, 0, width, OVERVIEW_H);
  const yOf = (bpm) => OVERVIEW_H - 2 - (Math.min(bpm, RATE_TOP) / RATE_TOP) * (OVERVIEW_H - 4);
  c.strokeStyle = COLORS.small;
  c.fillStyle = "#888";
  c.font = "10px 'DejaVu Sans', Verdana, sans-serif";
  c.textAlign = "left";
  c.textBaseline = "middle";
  c.beginPath();
  for (const bpm of [50, 100, 150]) { c.moveTo(0, Math.round(yOf(bpm)) + 0.5); c.lineTo(width, Math.round(yOf(bpm)) + 0.5); }
  c.stroke();
  for (const bpm of [50, 100, 150]) c.fillText(`${bpm}`, 2, yOf(bpm));
  const x = (column) => (column / strip.columns) * width;
  // Other beats per minute: red bars from the bottom, 10 a minute filling a third.
  c.fillStyle = COLORS.markerOther;
  strip.other.forEach((n, i) => {
    if (n <= 0) return;
    const height = Math.max(1, Math.min(1, n / 10) * (OVERVIEW_H / 3));
    c.fillRect(Math.floor(x(i)), OVERVIEW_H - height, Math.max(1, Math.ceil(x(i + 1)) - Math.floor(x(i))), height);
  });
  c.strokeStyle = COLORS.rate;
  c.lineWidth = 1.5;
  c.beginPath();
  strip.rate.forEach((bpm, i) => (i ? c.lineTo : c.moveTo).call(c, x(i + 0.5), yOf(bpm)));
  c.stroke();
  c.lineWidth = 1;
  // Where the view is.
  const left = (view.t0 / duration()) * width, right = (Math.min(duration(), view.t0 + view.span) / duration()) * width;
  c.fillStyle = COLORS.viewBox;
  c.fillRect(left, 0, Math.max(2, right - left), OVERVIEW_H);
  view.drawn.overview = { width, left, right, yOf: [yOf(0), yOf(100)] };
}

// ---- Data -----------------------------------------------------------------

// The range and width to ask for: the view and one view either side, at
// one bucket per device pixel.
function wanted(record) {
  const from = Math.max(0, view.t0 - view.span);
  const to = Math.min(record.header.duration, view.t0 + 2 * view.span);
  const dpr = window.devicePixelRatio || 1;
  const width = Math.min(MAX_WIDTH, Math.max(2, Math.round((to - from) * pxPerSec() * dpr)));
  const columns = Math.min(MAX_WIDTH, Math.max(2, Math.round((to - from) * pxPerSec())));
  return { from, to, width, columns, scale: pxPerSec() };
}

// Whether the record's data at hand serves the view as it is now.
function current(record) {
  const have = record.have;
  if (!have) return record.header.duration <= view.t0;
  const end = Math.min(record.header.duration, view.t0 + view.span);
  return Math.abs(have.scale / pxPerSec() - 1) < 0.01 && have.from <= view.t0 + 1e-9 && have.to >= end - 1e-9;
}

let fetchTimer = 0;
function scheduleFetch(delay = 40) {
  clearTimeout(fetchTimer);
  fetchTimer = setTimeout(fetchData, delay);
}

function fetchData() {
  for (const record of view.records) {
    if (record.loading || current(record) || record.header.duration <= view.t0) continue;
    const want = wanted(record);
    const query = `from=${want.from}&to=${want.to}`;
    record.loading = true;
    Promise.all([
      getJson(`${recordPath(record.header.id)}/data?${query}&width=${want.width}`),
      record.header.annotations > 0 ? getJson(`${recordPath(record.header.id)}/annotations?${query}&width=${want.columns}`) : null,
    ]).then(([data, annotations]) => {
      record.data = data;
      record.annotations = annotations;
      record.have = want;
      status("");
    }).catch((error) => {
      record.have = want;  // not asked again for this view
      status(`${record.header.id}: ${error.message}`);
    }).finally(() => {
      record.loading = false;
      requestDraw();
      scheduleFetch(0);
    });
  }
}

let settledChoice = 0;
function ready() {
  return view.records.length > 0 && settledChoice === compareChoice && view.records.every((r) => !r.loading && (current(r) || r.header.duration <= view.t0)) && !drawPending;
}

// Each signal's minimum and maximum per second: of the whole record when
// it is short, else of a minute at eight places spread over it.
async function loadTypical(header) {
  const d = header.dataFrames / header.frequency;
  if (!(d > 0)) return null;
  const windows = d <= 480 ? [[0, d]]
    : Array.from({ length: 8 }, (_, k) => { const start = Math.floor(((d - 60) * k) / 7); return [start, start + 60]; });
  const replies = await Promise.all(windows.map(([from, to]) =>
    getJson(`${recordPath(header.id)}/data?from=${from}&to=${to}&width=${Math.max(2, Math.min(MAX_WIDTH, Math.ceil(to - from)))}`)));
  return header.signals.map((_, s) => ({ low: replies.flatMap((r) => r.signals[s].low), high: replies.flatMap((r) => r.signals[s].high) }));
}

async function loadRecord(id) {
  const header = await getJson(`${recordPath(id)}/header`);
  const overview = await getJson(`${recordPath(id)}/data?from=0&to=${header.duration}&width=${Math.max(2, Math.min(MAX_WIDTH, canvas.clientWidth))}`);
  const typical = header.frames > 0 ? await loadTypical(header) : null;
  return { header, overview, typical, lanes: [], data: null, annotations: null, have: null, loading: false };
}

// ---- Moving ---------------------------------------------------------------

function moveTo(t0, span = view.span) {
  view.span = span;
  view.t0 = t0;
  clampView();
  requestDraw();
  scheduleFetch();
  scheduleUrl();
}

function panBy(seconds) { moveTo(view.t0 + seconds); }

function zoomAround(t, factor) {
  const span = Math.min(Math.max(view.span * factor, minSpan()), maxSpan());
  moveTo(t - (t - view.t0) * (span / view.span), span);
}

function center(t, span = view.span) { moveTo(t - span / 2, span); }

let urlTimer = 0;
function scheduleUrl() {
  clearTimeout(urlTimer);
  urlTimer = setTimeout(() => {
    const p = new URLSearchParams({ record: view.records[0].header.id });
    if (view.records[1]) p.set("compare", view.records[1].header.id);
    p.set("t", String(+view.t0.toFixed(3)));
    p.set("span", String(+view.span.toFixed(3)));
    history.replaceState(null, "", "?" + p.toString());
  }, 250);
}

// Dragging the canvas scrolls; the wheel zooms about the pointer, or
// scrolls with Shift or sideways.
function installPointer() {
  let drag = null;
  canvas.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    canvas.setPointerCapture(e.pointerId);
    canvas.classList.add("dragging");
    drag = { x: e.clientX, t0: view.t0 };
    canvas.focus();
  });
  canvas.addEventListener("pointermove", (e) => {
    if (drag) moveTo(drag.t0 - (e.clientX - drag.x) / pxPerSec());
  });
  const endDrag = () => { drag = null; canvas.classList.remove("dragging"); };
  canvas.addEventListener("pointerup", endDrag);
  canvas.addEventListener("pointercancel", endDrag);
  canvas.addEventListener("wheel", (e) => {
    e.preventDefault();
    const pixels = e.deltaMode === 1 ? 40 : e.deltaMode === 2 ? view.width : 1;
    if (overflowing() && !e.shiftKey && e.clientX - canvas.getBoundingClientRect().left < LABEL_GUTTER) {
      scrollLanes(e.deltaY * pixels);
    } else if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
      panBy(((e.deltaX || e.deltaY) * pixels) / pxPerSec());
    } else {
      const rect = canvas.getBoundingClientRect();
      zoomAround(view.t0 + (e.clientX - rect.left) / pxPerSec(), 2 ** ((e.deltaY * pixels) / 300));
    }
  }, { passive: false });
}

// Keys move the view, except while a text box or a menu has them.
function installKeys() {
  document.addEventListener("keydown", (e) => {
    if (e.target.closest && e.target.closest("input, select, textarea")) return;
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const middle = view.t0 + view.span / 2;
    const actions = {
      ArrowLeft: () => panBy(-view.span * (e.shiftKey ? 0.5 : 0.1)),
      ArrowRight: () => panBy(view.span * (e.shiftKey ? 0.5 : 0.1)),
      PageUp: () => panBy(-view.span),
      PageDown: () => panBy(view.span),
      Home: () => moveTo(0),
      End: () => moveTo(duration()),
      "+": () => zoomAround(middle, 0.5),
      "=": () => zoomAround(middle, 0.5),
      "-": () => zoomAround(middle, 2),
    };
    if (overflowing()) {
      actions.ArrowUp = () => scrollLanes(-60);
      actions.ArrowDown = () => scrollLanes(60);
    }
    if (actions[e.key]) {
      e.preventDefault();
      actions[e.key]();
    }
  });
}

// A choice made in a menu hands the keys back to the view, so that the
// arrows scroll again instead of changing the choice.
function onChoice(id, handle) {
  $(id).addEventListener("change", () => {
    handle($(id).value);
    $(id).blur();
    canvas.focus({ preventScroll: true });
  });
}

// The toolbar: zoom buttons, the time box and the menus.
function installToolbar() {
  $("zoom-in").addEventListener("click", () => zoomAround(view.t0 + view.span / 2, 0.5));
  $("zoom-out").addEventListener("click", () => zoomAround(view.t0 + view.span / 2, 2));
  $("zoom-1s").addEventListener("click", () => center(view.t0 + view.span / 2, 1));
  $("zoom-paper").addEventListener("click", () => center(view.t0 + view.span / 2, paperSpan()));
  $("zoom-all").addEventListener("click", () => moveTo(0, duration()));
  $("goto").addEventListener("submit", (e) => {
    e.preventDefault();
    const t = parseTime($("time").value);
    if (!(t >= 0)) status(`'${$("time").value}' is not a time: give seconds, m:ss or h:mm:ss`);
    else if (t > duration()) status(`${clock(t)} is beyond the end of the record (${clock(duration(), 3)})`);
    else { status(""); center(t); }
  });
  onChoice("gain", (value) => {
    view.gain = Number(value);
    layout();
    requestDraw();
  });
  $("shade").addEventListener("change", () => {
    view.shade = $("shade").checked;
    if (view.shade && !view.shaded) view.shaded = view.records[view.records.length - 1];
    requestDraw();
  });
  onChoice("compare", setCompare);
  window.addEventListener("resize", () => { resizeCanvas(); requestDraw(); scheduleFetch(); });
}

// The scroll bar under the canvas: its thumb dragged, or a click beside it
// for a page either way.
function installScrollbar() {
  const bar = $("scrollbar"), thumb = $("thumb");
  let thumbDrag = null;
  thumb.addEventListener("pointerdown", (e) => {
    e.stopPropagation();
    thumb.setPointerCapture(e.pointerId);
    thumbDrag = { x: e.clientX, t0: view.t0 };
  });
  thumb.addEventListener("pointermove", (e) => {
    if (thumbDrag) moveTo(thumbDrag.t0 + ((e.clientX - thumbDrag.x) / bar.clientWidth) * duration());
  });
  thumb.addEventListener("pointerup", () => { thumbDrag = null; });
  bar.addEventListener("pointerdown", (e) => {
    const x = e.clientX - bar.getBoundingClientRect().left;
    panBy(x < (view.t0 / duration()) * bar.clientWidth ? -view.span : view.span);
  });
}

// A click or drag on the overview strip goes to that time.
function installOverview() {
  let held = false;
  const go = (e) => center(((e.clientX - overviewCanvas.getBoundingClientRect().left) / overviewCanvas.clientWidth) * duration());
  overviewCanvas.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    held = true;
    overviewCanvas.setPointerCapture(e.pointerId);
    go(e);
  });
  overviewCanvas.addEventListener("pointermove", (e) => { if (held) go(e); });
  overviewCanvas.addEventListener("pointerup", () => { held = false; });
}

function installInput() {
  installOverview();
  installPointer();
  installKeys();
  installToolbar();
  installScrollbar();
}

function updateScrollbar() {
  const bar = $("scrollbar"), thumb = $("thumb");
  thumb.style.left = (view.t0 / duration()) * bar.clientWidth + "px";
  thumb.style.width = Math.min(1, view.span / duration()) * bar.clientWidth + "px";
}

// ---- Annotation list --------------------------------------------------------

// The annotations of the first record that has any, from a time on: a
// reply holds at most 5000, so on a long record the list starts at the
// view and follows it.
async function loadList(from = 0) {
  const record = view.records.find((r) => r.header.annotations > 0);
  const list = $("annotation-list"), note = $("annotation-note");
  if (record && record === view.listed && from === view.listFrom) return;
  view.listed = record;
  view.listFrom = from;
  view.listTo = record ? record.header.duration : 0;
  view.list = [];
  list.replaceChildren();
  $("legend").replaceChildren();
  if (!record) {
    note.textContent = "No annotation file.";
    return;
  }
  const reply = await getJson(`${recordPath(record.header.id)}/annotations?from=${from}&to=${record.header.duration}`);
  if (view.listed !== record || view.listFrom !== from) return;  // a later list replaced this one
  view.list = reply.annotations;
  if (reply.truncated) view.listTo = reply.annotations[reply.annotations.length - 1].time;
  const codes = new Map();
  for (const a of reply.annotations) codes.set(a.code, (codes.get(a.code) || 0) + 1);
  note.textContent = `${record.header.id}` +
    (reply.truncated || from > 0 ? `: ${reply.annotations.length} from ${clock(from)} to ${clock(view.listTo)}, of ${record.header.annotations}` : "");
  showLegend(codes);
  for (const [index, a] of reply.annotations.entries()) {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.dataset.index = index;
    const code = document.createElement("span");
    code.textContent = letter(a.code).padStart(2);
    code.className = a.code === 1 ? "code" : "code code-other";
    const number = document.createElement("span");
    number.className = "code-number";
    number.textContent = String(a.code).padStart(3);
    button.append(clock(a.time, 3).padStart(10) + " ", code, number, a.aux ? "  " + a.aux : "");
    button.title = `frame ${a.frame}, code ${a.code} (${letter(a.code)}: ${meaning(a.code)})` + (a.aux ? `: ${a.aux}` : "");
    button.addEventListener("click", () => center(a.time));
    item.append(button);
    list.append(item);
  }
  scheduleListHighlight();
}

// The codes of the list: letter, meaning, number, and how many it holds.
function showLegend(codes) {
  const legend = $("legend");
  for (const [code, n] of [...codes].sort((a, b) => a[0] - b[0])) {
    const item = document.createElement("li");
    item.dataset.code = code;
    const mark = document.createElement("b");
    mark.textContent = letter(code);
    if (code !== 1) mark.className = "code-other";
    item.append(mark, ` ${meaning(code)} (${code}): ${n}`);
    legend.append(item);
  }
}

let highlightTimer = 0;
function scheduleListHighlight() {
  clearTimeout(highlightTimer);
  highlightTimer = setTimeout(() => {
    if (view.listed && (view.t0 < view.listFrom || view.t0 > view.listTo)) {
      loadList(view.t0).catch((error) => status(`annotations: ${error.message}`));
      return;
    }
    const buttons = $("annotation-list").querySelectorAll("button");
    let first = -1;
    view.list.forEach((a, i) => {
      const inView = a.time >= view.t0 && a.time <= view.t0 + view.span;
      if (buttons[i]) buttons[i].classList.toggle("in-view", inView);
      if (inView && first < 0) first = i;
    });
    // When the view has moved to other annotations, its first one is
    // brought into the side panel's sight (the reader's own scrolling of
    // the panel is left alone otherwise).
    const side = $("side");
    if (first >= 0 && buttons[first] && buttons[first] !== view.listShown) {
      view.listShown = buttons[first];
      const place = buttons[first].getBoundingClientRect().top - side.getBoundingClientRect().top;
      if (place < 0 || place > side.clientHeight - 20) side.scrollTop += place - 60;
    }
  }, 120);
}

// ---- Records ----------------------------------------------------------------

// Only the last choice counts: a choice made while an earlier one still
// loads replaces it.
let compareChoice = 0;
async function setCompare(id) {
  const choice = ++compareChoice;
  const main = view.records[0];
  let second = null, shaded = null, noiseOn = view.noiseOn;
  try {
    if (id) {
      second = await loadRecord(id);
      // A stress-test output of the first record gets its noise-on
      // segments shaded; so does the first record when it is the output.
      const forward = await getJson(`${recordPath(id)}/stress-test?clean=${encodeURIComponent(main.header.id)}`);
      const backward = await getJson(`${recordPath(main.header.id)}/stress-test?clean=${encodeURIComponent(id)}`);
      if (forward.stressTest) { shaded = second; noiseOn = forward.noiseOn; }
      else if (backward.stressTest) { shaded = main; noiseOn = backward.noiseOn; }
      else noiseOn = forward.noiseOn;
    }
    status("");
  } catch (error) {
    second = null;
    status(`${id}: ${error.message}`);
  }
  if (choice !== compareChoice) return;
  settledChoice = choice;
  view.records = second ? [main, second] : [main];
  view.shaded = shaded;
  view.shade = Boolean(shaded);
  view.noiseOn = noiseOn;
  $("shade").checked = view.shade;
  $("compare").value = second ? second.header.id : "";
  layout();
  requestDraw();
  scheduleFetch(0);
  scheduleUrl();
  loadList().catch((error) => status(`annotations: ${error.message}`));
}

async function start() {
  const id = params.get("record");
  if (!id) { status("No record given: open one from the list of records."); return; }
  try {
    view.records = [await loadRecord(id)];
  } catch (error) {
    status(`${id}: ${error.message}`);
    return;
  }
  const h = view.records[0].header;
  document.title = `${h.id}: tavo view`;
  $("title").textContent = `${h.id}: ${h.signalCount} signal${h.signalCount === 1 ? "" : "s"} at ${h.frequency} Hz, ${clock(h.duration, 3)}`;
  if (h.frames === 0) {
    status(`${h.id} holds no frames: its header declares a length of 0.`);
    return;
  }
  layout();
  if (h.dataFrames < h.frames) {
    $("data-note").textContent = `The signal file holds ${clock(h.dataFrames / h.frequency, 3)} of the ${clock(h.duration, 3)} that the header declares.`;
  }
  view.records[0].strip = await loadOverview(view.records[0]).catch(() => null);
  overviewCanvas.hidden = !view.records[0].strip;
  layout();
  const own = await getJson(`${recordPath(id)}/stress-test?clean=${encodeURIComponent(id)}`).catch(() => null);
  view.noiseOn = own ? own.noiseOn : [];
  const span = Number(params.get("span")), t = Number(params.get("t"));
  view.span = span > 0 ? span : paperSpan();
  view.t0 = t > 0 ? t : 0;
  clampView();
  installInput();
  window.tavoViewer = {
    get ready() { return ready(); },
    get state() {
      return { from: view.t0, to: view.t0 + view.span, span: view.span, width: view.width, height: view.height,
               content: view.content, scrollY: view.scrollY,
               pxPerSec: pxPerSec(), records: view.records.map((r) => r.header.id), shade: view.shade,
               lanes: view.drawn.lanes, markers: view.drawn.markers, shaded: view.drawn.shaded,
               density: view.drawn.density, clipped: view.drawn.clipped, end: view.drawn.end,
               overview: view.drawn.overview, strip: view.records[0].strip };
    },
  };
  const records = await getJson("/api/records").catch(() => ({ records: [] }));
  for (const r of records.records) {
    if (r.id === id || r.error || r.refused) continue;
    const option = document.createElement("option");
    option.value = r.id;
    option.textContent = r.id;
    $("compare").append(option);
  }
  await setCompare(params.get("compare") || "");
}

start();
