// Tooltips (a glossary term's, a citation's). The stylesheet shows one over its term on hover and
// focus; one that opens near an edge of the window or of the article's body is moved sideways to
// stay inside it, or below its term. Escape, when no drawer or menu took it, dismisses the tooltips
// shown until focus or the pointer leaves their term.

const DISMISSED = "vorb-tip-dismissed";

// On the window, after the document's listeners: an Escape that closed a drawer or menu is theirs.
addEventListener("keydown", (event) => {
  if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || event.key !== "Escape") return;
  const tips = [...document.querySelectorAll(".vorb-tip-host:hover, .vorb-tip-host:focus-within")]
    .filter((host) => !host.classList.contains(DISMISSED));
  for (const host of tips) {
    host.classList.add(DISMISSED);
    // Judged from each event as it comes, never a task later: focus that leaves and is back
    // before such a task runs (a quick Tab, Shift+Tab) has still left.
    const release = () => {
      host.classList.remove(DISMISSED);
      host.removeEventListener("focusout", focusLeaves);
      host.removeEventListener("pointerleave", pointerLeaves);
    };
    const focusLeaves = (e) => {
      if (!host.contains(e.relatedTarget) && !host.matches(":hover")) release();
    };
    const pointerLeaves = () => {
      if (!host.matches(":focus-within")) release();
    };
    host.addEventListener("focusout", focusLeaves);
    host.addEventListener("pointerleave", pointerLeaves);
  }
  if (tips.length) event.preventDefault();
});

// The stylesheet centres a tooltip over its term; the article's body cuts what leaves it, so one
// that would cross an edge of the body or of the window is shifted back inside (its arrow stays on
// the term), and one that would leave the body at its top, or pass under the header, opens below
// its term. While it is open it is placed again whenever its size changes (a font of its text
// arriving, the window resized), so that its place always fits the layout it has.
const EDGE = 8;
function placeTipNow(host, tip) {
  tip.style.setProperty("--vorb-tip-shift", "0px");
  tip.removeAttribute("data-vorb-below");
  const box = tip.getBoundingClientRect();
  if (getComputedStyle(tip).position !== "absolute" || box.width === 0) return;
  const area = host.closest(".vorb-article-body")?.getBoundingClientRect();
  const left = Math.max(EDGE, area?.left ?? 0);
  const right = Math.min(innerWidth - EDGE, area?.right ?? innerWidth);
  let shift = 0;
  if (box.right > right) shift = right - box.right;
  if (box.left + shift < left) shift = left - box.left;
  tip.style.setProperty("--vorb-tip-shift", `${Math.round(shift)}px`);
  const header = document.querySelector("body > header.vorb-header")?.getBoundingClientRect();
  if (area && box.top < Math.max(area.top, header?.bottom ?? 0)) tip.setAttribute("data-vorb-below", "");
}
const tipSizes = typeof ResizeObserver === "function" ? new ResizeObserver((entries) => {
  for (const { target } of entries) {
    const host = target.parentElement;
    if (host?.matches(":hover, :focus-within")) placeTipNow(host, target);
    else tipSizes.unobserve(target);
  }
}) : null;
function placeTip(event) {
  const host = event.target.closest?.(".vorb-tip-host");
  const tip = host?.querySelector(":scope > .vorb-tip");
  if (!tip || host.contains(event.relatedTarget)) return;
  tip.style.setProperty("--vorb-tip-shift", "0px");
  tip.removeAttribute("data-vorb-below");
  requestAnimationFrame(() => {
    placeTipNow(host, tip);
    tipSizes?.observe(tip);
  });
}
document.addEventListener("pointerover", placeTip);
document.addEventListener("focusin", placeTip);
