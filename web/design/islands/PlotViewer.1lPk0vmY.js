import { h, mount as attach } from "./vendor-svelte.CBb5fN4B.js";
import { loadDataset } from "./datasets.svelte.C4Ut5OKB.js";
import { plot } from "./vendor-plot.gA5Og1EV.js";

// A chart of two columns of a data file. Props: src, x, y, and optional mark ("line" or "dot")
// and title.
export async function mount(island, props) {
  const data = await loadDataset(props.src);
  const x = props.x || data.columns[0];
  const y = props.y || data.columns[1];
  attach(island, h("figure", { class: "vorb-plotviewer" },
    plot(data.rows, { x, y, mark: props.mark === "dot" ? "dot" : "line", title: props.title || "" }),
    props.title ? h("figcaption", {}, props.title) : null));
}
