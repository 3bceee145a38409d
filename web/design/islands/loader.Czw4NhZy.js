import { report } from "./rolldown-runtime.DK3Fl9T5.js";

// Starts every island of the page: reads its props and mounts the bundle of its type. An island
// that fails keeps its fallback content. Props come only from the island's own props script that
// the site's sanitiser checked and marked (data-vorb-props); an island without one is not mounted.
const bundles = {
  datatable: () => import("./DataTable.0Fr3EBuF.js"),
  imagecompare: () => import("./ImageCompare.0YxFojx6.js"),
  plotviewer: () => import("./PlotViewer.1lPk0vmY.js"),
};

function start(island) {
  const type = (island.dataset.vorbIsland || "").toLowerCase().replace(/[-_\s]/g, "");
  const load = bundles[type];
  if (!load) return report(island, `unknown island type ${island.dataset.vorbIsland}`);
  const script = island.querySelector(":scope > script[data-vorb-props]");
  if (!script) return report(island, "island props were not checked");
  let props;
  try {
    props = JSON.parse(script.textContent);
  } catch (error) {
    return report(island, error);
  }
  load()
    .then((module) => module.mount(island, props))
    .catch((error) => report(island, error));
}

for (const island of document.querySelectorAll("[data-vorb-island]")) start(island);
