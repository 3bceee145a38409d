// On paper nothing scrolls: while the page prints, a table keeps its words whole (the root's
// data-vorb-print-fit tells the print style so), and each table's or formula's box whose content is
// still wider than the page is zoomed out until it fits (twice, since the box's own padding shrinks
// with it); all is set back afterwards. Code wraps by the print style alone. The boxes are those of
// scroll-boxes.js; the roots are trimmed again for the page's layout on paper (root-trim.js).
const printing = matchMedia("print");
function fitForPrint() {
  const boxes = [...scrollBoxes].filter((box) => !box.matches("pre"));
  for (const box of boxes) box.style.removeProperty("zoom");
  document.documentElement.toggleAttribute("data-vorb-print-fit", printing.matches);
  trimRoots(document.querySelectorAll(ROOTS));
  if (!printing.matches) return;
  for (let pass = 0; pass < 2; pass++) {
    for (const box of boxes) {
      if (box.scrollWidth <= box.clientWidth) continue;
      const zoom = (Number(box.style.zoom) || 1) * (box.clientWidth / box.scrollWidth) * 0.99;
      box.style.zoom = String(Math.floor(zoom * 1000) / 1000);
    }
  }
}
printing.addEventListener?.("change", fitForPrint);
addEventListener("beforeprint", fitForPrint);
addEventListener("afterprint", fitForPrint);
