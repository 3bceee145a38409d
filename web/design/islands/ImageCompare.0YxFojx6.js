import { h, mount as attach } from "./vendor-svelte.CBb5fN4B.js";

// Two images over one another with a slider between them. Props: before, after, and optional
// before-label, after-label.
export async function mount(island, props) {
  const after = h("img", { src: props.after, alt: props["after-label"] || "After" });
  const before = h("img", { src: props.before, alt: props["before-label"] || "Before" });
  const top = h("div", { class: "vorb-compare-top" }, before);
  const slider = h("input", { type: "range", min: 0, max: 100, value: 50, "aria-label": "Comparison position" });
  const set = () => top.style.setProperty("--vorb-compare", `${slider.value}%`);
  slider.addEventListener("input", set);
  set();
  attach(island, h("figure", { class: "vorb-compare" }, h("div", { class: "vorb-compare-frame" }, after, top), slider,
    h("figcaption", {}, `${props["before-label"] || "Before"} / ${props["after-label"] || "After"}`)));
}
