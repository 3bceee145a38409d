// Keyboard use of the page's drawers and menus, which open without scripts (a checkbox or the
// :target of a fragment): Escape closes the open one and puts focus back on its control; while a
// drawer covers the page, Tab and Shift+Tab go round inside it. With nothing of that open, Escape
// dismisses a tooltip shown by focus or hover, until focus or the pointer leaves its term. A tooltip
// that opens near an edge of the window is moved sideways to stay inside it.

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select, textarea, summary, [tabindex]:not([tabindex="-1"])';

// Shown and reachable: not hidden by style, nor inside a closed <details>, whose content still
// has boxes but takes no focus.
const DISMISSED = "vorb-tip-dismissed";

function shown(element) {
  return element.getClientRects().length > 0 && getComputedStyle(element).visibility === "visible" &&
    (element.checkVisibility?.() ?? true);
}

// A checkbox counts only where it is a tab stop: the stylesheet removes it where its button is
// not shown.
function checked(id) {
  const box = document.getElementById(id);
  return box && box.checked && getComputedStyle(box).display !== "none" ? box : null;
}

function tocPanel() {
  const panel = document.getElementById("vorb-toc");
  return panel && location.hash === "#vorb-toc" && shown(panel) ? panel : null;
}

// The open drawer as [panel, the control focus returns to], or null.
function openDrawer() {
  const box = checked("vorb-nav-toggle");
  if (box) return [document.getElementById("vorb-sidebar"), box];
  const panel = tocPanel();
  if (panel) return [panel, document.querySelector(".vorb-toc-button")];
  return null;
}

function focusables(panel) {
  return [...panel.querySelectorAll(FOCUSABLE)].filter(shown);
}

function closeToc() {
  // Replacing the fragment ends :target without adding a history entry.
  location.replace("#vorb-toc-closed");
}

document.addEventListener("keydown", (event) => {
  if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.key === "Escape") {
    const drawer = openDrawer();
    if (drawer) {
      const [panel, control] = drawer;
      if (panel.id === "vorb-toc") closeToc();
      else control.checked = false;
      control?.focus();
      event.preventDefault();
      return;
    }
    const menu = checked("vorb-menu-toggle");
    if (menu) {
      menu.checked = false;
      menu.focus();
      event.preventDefault();
      return;
    }
    const account = document.querySelector("details.vorb-account[open]");
    if (account) {
      account.open = false;
      account.querySelector("summary")?.focus();
      event.preventDefault();
      return;
    }
    const tips = [...document.querySelectorAll(".vorb-tip-host:hover, .vorb-tip-host:focus-within")]
      .filter((host) => !host.classList.contains(DISMISSED));
    for (const host of tips) {
      host.classList.add(DISMISSED);
      // Focus has not yet left when focusout fires, hence the check a task later.
      const later = () => setTimeout(again);
      const again = () => {
        if (host.matches(":hover, :focus-within")) return;
        host.classList.remove(DISMISSED);
        host.removeEventListener("focusout", later);
        host.removeEventListener("pointerleave", again);
      };
      host.addEventListener("focusout", later);
      host.addEventListener("pointerleave", again);
    }
    if (tips.length) event.preventDefault();
    return;
  }
  if (event.key !== "Tab") return;
  const drawer = openDrawer();
  if (!drawer) return;
  const stops = focusables(drawer[0]);
  if (stops.length === 0) return;
  const at = stops.indexOf(document.activeElement);
  let next = null;
  if (event.shiftKey && at <= 0) next = stops[stops.length - 1];
  else if (!event.shiftKey && (at === -1 || at === stops.length - 1)) next = stops[0];
  if (next) {
    next.focus();
    event.preventDefault();
  }
});

// Opening a drawer moves focus into it, so that the next Tab is already inside.
document.addEventListener("change", (event) => {
  if (event.target.id !== "vorb-nav-toggle" || !checked("vorb-nav-toggle")) return;
  const sidebar = document.getElementById("vorb-sidebar");
  // The drawer slides in; its links become visible when the transition starts.
  requestAnimationFrame(() => focusables(sidebar)[0]?.focus());
});

window.addEventListener("hashchange", () => {
  const panel = tocPanel();
  if (panel) requestAnimationFrame(() => focusables(panel)[0]?.focus());
});

// The stylesheet centres a tooltip over its term; one that would cross an edge of the window is
// shifted back inside (its arrow stays on the term).
const EDGE = 8;
function placeTip(event) {
  const host = event.target.closest?.(".vorb-tip-host");
  const tip = host?.querySelector(":scope > .vorb-tip");
  if (!tip || host.contains(event.relatedTarget)) return;
  tip.style.setProperty("--vorb-tip-shift", "0px");
  requestAnimationFrame(() => {
    const box = tip.getBoundingClientRect();
    if (getComputedStyle(tip).position !== "absolute" || box.width === 0) return;
    let shift = 0;
    if (box.right > innerWidth - EDGE) shift = innerWidth - EDGE - box.right;
    if (box.left + shift < EDGE) shift = EDGE - box.left;
    tip.style.setProperty("--vorb-tip-shift", `${Math.round(shift)}px`);
  });
}
document.addEventListener("pointerover", placeTip);
document.addEventListener("focusin", placeTip);
