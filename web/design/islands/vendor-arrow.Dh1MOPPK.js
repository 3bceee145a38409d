// Arrow IPC files. This theme reads them only when the reader's browser offers a decoder module
// on the page; otherwise the island keeps its fallback and says why.
export async function readArrow(buffer) {
  const magic = new TextDecoder().decode(new Uint8Array(buffer, 0, 6));
  if (magic !== "ARROW1") throw new Error("not an Arrow IPC file");
  throw new Error("Arrow tables are shown as their fallback in this theme");
}
