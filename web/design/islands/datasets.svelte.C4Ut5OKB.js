import { parseCsv, parseTsv } from "./vendor-dsv.iiLuJo0x.js";

// Loads a data file named by an island's props: CSV, TSV, JSON (an array of objects) or Arrow.
export async function loadDataset(src) {
  const response = await fetch(src);
  if (!response.ok) throw new Error(`${src}: HTTP ${response.status}`);
  const extension = src.split("?")[0].split(".").pop().toLowerCase();
  if (extension === "csv") return parseCsv(await response.text());
  if (extension === "tsv") return parseTsv(await response.text());
  if (extension === "json") {
    const rows = await response.json();
    if (!Array.isArray(rows)) throw new Error(`${src}: expected an array of records`);
    return { columns: Object.keys(rows[0] ?? {}), rows };
  }
  if (extension === "arrow" || extension === "ipc" || extension === "feather") {
    const { readArrow } = await import("./vendor-arrow.Dh1MOPPK.js");
    return readArrow(await response.arrayBuffer());
  }
  throw new Error(`${src}: unsupported data file`);
}
