// Arrow IPC files (the "file" format with its footer) into rows of objects. Reads flat columns of
// the types data projects publish: signed and unsigned integers (64-bit ones as Number when they
// fit, BigInt otherwise), floating point, UTF-8 strings, booleans, dates and timestamps (as Date).
// Dictionary-encoded and compressed data are refused with an error, which the island shows by
// keeping its fallback.

const MAGIC = "ARROW1";

// A FlatBuffers table: fields are read through the vtable, offsets are relative to their slot.
class Table {
  constructor(view, position) {
    this.view = view;
    this.pos = position;
    this.vtable = position - view.getInt32(position, true);
    this.vtableSize = view.getUint16(this.vtable, true);
  }
  offset(field) {
    const slot = 4 + 2 * field;
    return slot < this.vtableSize ? this.view.getUint16(this.vtable + slot, true) : 0;
  }
  scalar(field, read, fallback) {
    const o = this.offset(field);
    return o ? read(this.view, this.pos + o) : fallback;
  }
  indirect(field) {
    const o = this.offset(field);
    if (!o) return null;
    const at = this.pos + o;
    return at + this.view.getUint32(at, true);
  }
  table(field) {
    const at = this.indirect(field);
    return at === null ? null : new Table(this.view, at);
  }
  string(field) {
    const at = this.indirect(field);
    if (at === null) return null;
    const length = this.view.getUint32(at, true);
    return new TextDecoder().decode(new Uint8Array(this.view.buffer, this.view.byteOffset + at + 4, length));
  }
  // Elements of a vector: tables, or the positions of inline structs of `stride` bytes.
  vector(field, stride = 0) {
    const at = this.indirect(field);
    if (at === null) return [];
    const length = this.view.getUint32(at, true);
    const out = [];
    for (let i = 0; i < length; i++) {
      if (stride) out.push(at + 4 + i * stride);
      else {
        const slot = at + 4 + i * 4;
        out.push(new Table(this.view, slot + this.view.getUint32(slot, true)));
      }
    }
    return out;
  }
}

const u8 = (v, at) => v.getUint8(at);
const i16 = (v, at) => v.getInt16(at, true);
const i32 = (v, at) => v.getInt32(at, true);
const i64 = (v, at) => v.getBigInt64(at, true);

function root(view, at) {
  return new Table(view, at + view.getUint32(at, true));
}

// The type of one field, from the Schema's Type union.
function fieldType(field) {
  if (field.offset(4)) throw new Error(`column ${field.string(0)}: dictionary-encoded columns are not supported`);
  const kind = field.scalar(2, u8, 0);
  const type = field.table(3);
  switch (kind) {
    case 2: return { kind: "int", bits: type.scalar(0, i32, 0), signed: type.scalar(1, u8, 0) === 1 };
    case 3: return { kind: "float", precision: type.scalar(0, i16, 0) };
    case 5: return { kind: "utf8", large: false };
    case 20: return { kind: "utf8", large: true };
    case 6: return { kind: "bool" };
    case 8: return { kind: "date", unit: type.scalar(0, i16, 1) };
    case 10: return { kind: "timestamp", unit: type.scalar(0, i16, 0) };
    default: throw new Error(`column ${field.string(0)}: Arrow type ${kind} is not supported`);
  }
}

function toNumber(big) {
  return big >= BigInt(Number.MIN_SAFE_INTEGER) && big <= BigInt(Number.MAX_SAFE_INTEGER) ? Number(big) : big;
}

// Decodes one column of `length` rows from its buffers inside the body.
function column(type, length, nullCount, buffers, body) {
  const slice = (k) => new DataView(body.buffer, body.byteOffset + buffers[k].offset, buffers[k].length);
  const validity = nullCount > 0 && buffers[0].length > 0 ? slice(0) : null;
  const valid = (i) => !validity || (validity.getUint8(i >> 3) >> (i & 7)) & 1;
  const values = slice(1);
  const out = new Array(length);
  for (let i = 0; i < length; i++) {
    if (!valid(i)) { out[i] = null; continue; }
    switch (type.kind) {
      case "int": {
        const read = { 8: type.signed ? "getInt8" : "getUint8", 16: type.signed ? "getInt16" : "getUint16",
          32: type.signed ? "getInt32" : "getUint32", 64: type.signed ? "getBigInt64" : "getBigUint64" }[type.bits];
        const v = values[read](i * (type.bits / 8), true);
        out[i] = type.bits === 64 ? toNumber(v) : v;
        break;
      }
      case "float":
        out[i] = type.precision === 2 ? values.getFloat64(i * 8, true) : values.getFloat32(i * 4, true);
        break;
      case "bool":
        out[i] = ((values.getUint8(i >> 3) >> (i & 7)) & 1) === 1;
        break;
      case "utf8": {
        const data = slice(2);
        const start = type.large ? Number(values.getBigInt64(i * 8, true)) : values.getInt32(i * 4, true);
        const end = type.large ? Number(values.getBigInt64(i * 8 + 8, true)) : values.getInt32(i * 4 + 4, true);
        out[i] = new TextDecoder().decode(new Uint8Array(data.buffer, data.byteOffset + start, end - start));
        break;
      }
      case "date":
        out[i] = new Date(type.unit === 0 ? values.getInt32(i * 4, true) * 86400000 : Number(values.getBigInt64(i * 8, true)));
        break;
      case "timestamp": {
        const scale = [1000, 1, 1e-3, 1e-6][type.unit];
        out[i] = new Date(Number(values.getBigInt64(i * 8, true)) * scale);
        break;
      }
    }
  }
  return out;
}

export async function readArrow(buffer) {
  const bytes = new Uint8Array(buffer);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (from, n) => new TextDecoder().decode(bytes.subarray(from, from + n));
  if (bytes.length < 18 || text(0, 6) !== MAGIC || text(bytes.length - 6, 6) !== MAGIC) {
    throw new Error("not an Arrow IPC file");
  }
  const footerLength = view.getInt32(bytes.length - 10, true);
  const footer = root(view, bytes.length - 10 - footerLength);
  const fields = footer.table(1).vector(1);
  const types = fields.map(fieldType);
  const columns = fields.map((f) => f.string(0) ?? "");
  const data = columns.map(() => []);

  for (const block of footer.vector(3, 24)) {
    const offset = Number(view.getBigInt64(block, true));
    const metaLength = view.getInt32(block + 8, true);
    const bodyLength = Number(view.getBigInt64(block + 16, true));
    // A message starts with the continuation marker 0xFFFFFFFF and its length (older files: the
    // length alone).
    const prefix = view.getUint32(offset, true) === 0xffffffff ? 8 : 4;
    const message = root(view, offset + prefix);
    if (message.scalar(1, u8, 0) !== 3) continue;  // only record batches carry rows
    const batch = message.table(2);
    if (batch.offset(3)) throw new Error("compressed Arrow files are not supported");
    const length = Number(batch.scalar(0, i64, 0n));
    const nodes = batch.vector(1, 16).map((at) => ({ nulls: Number(view.getBigInt64(at + 8, true)) }));
    const buffers = batch.vector(2, 16).map((at) => ({
      offset: Number(view.getBigInt64(at, true)),
      length: Number(view.getBigInt64(at + 8, true)),
    }));
    const body = new Uint8Array(bytes.buffer, bytes.byteOffset + offset + metaLength, bodyLength);
    let next = 0;
    types.forEach((type, k) => {
      const count = type.kind === "utf8" ? 3 : 2;
      data[k].push(...column(type, length, nodes[k].nulls, buffers.slice(next, next + count), body));
      next += count;
    });
  }
  const rows = (data[0] ?? []).map((_, i) => Object.fromEntries(columns.map((name, k) => [name, data[k][i]])));
  return { columns, rows };
}
