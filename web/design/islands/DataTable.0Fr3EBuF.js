import { h, mount as attach } from "./vendor-svelte.CBb5fN4B.js";
import { loadDataset } from "./datasets.svelte.C4Ut5OKB.js";

// A sortable, paged table of a data file. Props: src, page-size (default 20).
export async function mount(island, props) {
  const data = await loadDataset(props.src);
  const size = Math.max(1, Number(props["page-size"]) || 20);
  let key = null, descending = false, page = 0;
  // Columns whose values are all numbers (or absent) are aligned on the right.
  const isNumber = (v) => v == null || typeof v === "number" || typeof v === "bigint";
  const numeric = new Set(data.columns.filter((c) => data.rows.every((r) => isNumber(r[c]))));
  const table = h("table", { class: "vorb-datatable" });
  const status = h("span", { class: "vorb-datatable-status", "aria-live": "polite" });
  const prev = h("button", { type: "button", class: "vorb-button", onclick: () => { page--; draw(); } }, "Previous");
  const next = h("button", { type: "button", class: "vorb-button", onclick: () => { page++; draw(); } }, "Next");

  function sorted() {
    if (key === null) return data.rows;
    const rows = [...data.rows].sort((a, b) => (a[key] < b[key] ? -1 : a[key] > b[key] ? 1 : 0));
    return descending ? rows.reverse() : rows;
  }
  function draw() {
    const rows = sorted();
    const pages = Math.max(1, Math.ceil(rows.length / size));
    page = Math.min(Math.max(page, 0), pages - 1);
    const head = h("tr", {}, data.columns.map((c) =>
      h("th", { scope: "col", class: numeric.has(c) ? "num" : "", "aria-sort": key === c ? (descending ? "descending" : "ascending") : "none" },
        h("button", { type: "button", onclick: () => { descending = key === c && !descending; key = c; draw(); } }, c))));
    const body = rows.slice(page * size, page * size + size).map((r) =>
      h("tr", {}, data.columns.map((c) => h("td", { class: numeric.has(c) ? "num" : "" }, r[c] == null ? "" : String(r[c])))));
    table.replaceChildren(h("thead", {}, head), h("tbody", {}, body));
    status.textContent = `Rows ${rows.length ? page * size + 1 : 0}–${Math.min(rows.length, (page + 1) * size)} of ${rows.length}`;
    prev.disabled = page === 0;
    next.disabled = page >= pages - 1;
  }
  draw();
  attach(island, h("div", { class: "vorb-datatable-wrap" }, h("div", { class: "vorb-table-scroll" }, table),
    h("div", { class: "vorb-datatable-pager" }, prev, status, next)));
}
