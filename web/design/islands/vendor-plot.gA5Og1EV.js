import { svg } from "./vendor-svelte.CBb5fN4B.js";

// A line or dot chart of `rows` with numeric columns `x` and `y`, drawn as SVG.
export function plot(rows, { x, y, mark = "line", width = 640, height = 360, title = "" }) {
  const points = rows
    .map((r) => [Number(r[x]), Number(r[y])])
    .filter(([a, b]) => Number.isFinite(a) && Number.isFinite(b));
  const m = { top: 16, right: 16, bottom: 36, left: 52 };
  const [x0, x1] = extent(points.map((p) => p[0]));
  const [y0, y1] = extent(points.map((p) => p[1]));
  const sx = (v) => m.left + ((v - x0) / (x1 - x0 || 1)) * (width - m.left - m.right);
  const sy = (v) => height - m.bottom - ((v - y0) / (y1 - y0 || 1)) * (height - m.top - m.bottom);
  const axis = [];
  for (const t of ticks(x0, x1)) {
    axis.push(svg("line", { x1: sx(t), x2: sx(t), y1: height - m.bottom, y2: height - m.bottom + 5 }));
    axis.push(svg("text", { x: sx(t), y: height - m.bottom + 18, "text-anchor": "middle" }, fmt(t)));
  }
  for (const t of ticks(y0, y1)) {
    axis.push(svg("line", { class: "grid", x1: m.left, x2: width - m.right, y1: sy(t), y2: sy(t) }));
    axis.push(svg("text", { x: m.left - 8, y: sy(t) + 4, "text-anchor": "end" }, fmt(t)));
  }
  const marks = mark === "dot"
    ? points.map(([a, b]) => svg("circle", { cx: sx(a), cy: sy(b), r: 3 }))
    : [svg("path", { d: points.map(([a, b], i) => `${i ? "L" : "M"}${sx(a)},${sy(b)}`).join("") })];
  return svg("svg", { viewBox: `0 0 ${width} ${height}`, role: "img", "aria-label": title || `${y} against ${x}`, class: `vorb-plot vorb-plot--${mark}` },
    svg("g", { class: "axis" }, axis),
    svg("g", { class: "marks" }, marks),
    svg("text", { class: "label", x: width - m.right, y: height - 4, "text-anchor": "end" }, x),
    svg("text", { class: "label", x: 4, y: m.top - 4 }, y));
}

function extent(values) {
  return values.length ? [Math.min(...values), Math.max(...values)] : [0, 1];
}

function ticks(a, b, n = 5) {
  const step = 10 ** Math.floor(Math.log10((b - a || 1) / n));
  const err = (n * step) / (b - a || 1);
  const s = step * (err <= 0.15 ? 10 : err <= 0.35 ? 5 : err <= 0.75 ? 2 : 1);
  const out = [];
  for (let t = Math.ceil(a / s) * s; t <= b + s * 1e-9; t += s) out.push(+t.toPrecision(12));
  return out;
}

const fmt = (v) => (Math.abs(v) >= 1e4 || (v !== 0 && Math.abs(v) < 1e-3) ? v.toExponential(1) : String(v));
