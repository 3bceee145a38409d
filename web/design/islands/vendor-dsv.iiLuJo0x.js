// Delimiter-separated values (RFC 4180 quoting) into rows of objects keyed by the header line.
export function parseDsv(text, delimiter = ",") {
  const rows = [];
  let row = [], field = "", quoted = false, i = 0;
  if (text.charCodeAt(0) === 0xfeff) i = 1;
  for (; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; i++; }
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"' && field === "") quoted = true;
    else if (c === delimiter) { row.push(field); field = ""; }
    else if (c === "\n" || c === "\r") {
      if (c === "\r" && text[i + 1] === "\n") i++;
      row.push(field); rows.push(row); row = []; field = "";
    } else field += c;
  }
  if (field !== "" || row.length) { row.push(field); rows.push(row); }
  const [header = [], ...body] = rows.filter((r) => r.length > 1 || r[0] !== "");
  const columns = header.map((name) => name.trim());
  return {
    columns,
    rows: body.map((r) => Object.fromEntries(columns.map((name, k) => [name, typed(r[k] ?? "")]))),
  };
}

export const parseCsv = (text) => parseDsv(text, ",");
export const parseTsv = (text) => parseDsv(text, "\t");

function typed(value) {
  const v = value.trim();
  if (v !== "" && !Number.isNaN(Number(v)) && /^[-+.\deE]+$/.test(v)) return Number(v);
  return value;
}
