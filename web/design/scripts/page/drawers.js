// The page's drawers and menus. Without scripts they open through a hidden checkbox (the site menu,
// the pages drawer) or the :target of a fragment (the contents drawer). Here each control becomes a
// button that says whether its panel is open (aria-expanded); while a drawer is open the page
// outside it is inert, Tab and Shift+Tab go round inside it, and Escape, its close button or the
// backdrop close it and put focus back on its button. A menu (the site menu, the account menu)
// closes as focus leaves it; with no drawer open, Escape closes the account menu.
//
// The chrome's elements are found by where they stand (the header, the layout's own children), not
// by id alone, so that nothing in a page's content can stand in for them.
const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select, textarea, summary, [tabindex]:not([tabindex="-1"])';


// Shown and reachable: not hidden by style, nor inside a closed <details>, whose content still
// has boxes but takes no focus.
function shown(element) {
  return element.getClientRects().length > 0 && getComputedStyle(element).visibility === "visible" &&
    (element.checkVisibility?.() ?? true);
}

function focusables(panel) {
  return [...panel.querySelectorAll(FOCUSABLE)].filter(shown);
}

// A button in place of `control` (a label or a link), keeping its classes, title and content.
function buttonFor(control, name, panel) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = control.className;
  if (control.title) button.title = control.title;
  button.setAttribute("aria-label", name);
  button.setAttribute("aria-expanded", "false");
  if (panel.id) button.setAttribute("aria-controls", panel.id);
  button.append(...control.childNodes);
  control.replaceWith(button);
  return button;
}

// One panel that a button opens and closes. A drawer (`modal`) covers the page: the rest of it is
// made inert while it is open, except its backdrop, which closes it on a click.
function disclosure(button, panel, { modal, backdrop = null, onClose = () => {} }) {
  let walled = [];
  const self = {
    button,
    panel,
    modal,
    isOpen: () => button.getAttribute("aria-expanded") === "true",
    open() {
      if (self.isOpen()) return;
      for (const other of controls) if (other !== self) other.close({ focus: false });
      button.setAttribute("aria-expanded", "true");
      if (!modal) return;
      for (let node = panel; node.parentElement && node !== document.body; node = node.parentElement) {
        for (const sibling of node.parentElement.children) {
          if (sibling === node || sibling === backdrop || sibling.inert || sibling.localName === "script") continue;
          sibling.inert = true;
          walled.push(sibling);
        }
      }
      // The drawer slides in; its links become visible when the transition starts.
      requestAnimationFrame(() => focusables(panel)[0]?.focus());
    },
    close({ focus = true } = {}) {
      if (!self.isOpen()) return;
      button.setAttribute("aria-expanded", "false");
      for (const element of walled) element.inert = false;
      walled = [];
      onClose();
      if (focus) button.focus();
    },
    toggle() {
      if (self.isOpen()) self.close();
      else self.open();
    },
  };
  button.addEventListener("click", () => self.toggle());
  // A menu stands over the top of the page, so what Tab reaches after it may be under it: it
  // closes as focus leaves it and its button for another element. (A drawer keeps focus inside.)
  if (!modal) closesOnLeave([button, panel], () => self.close({ focus: false }));
  backdrop?.addEventListener("click", (event) => {
    event.preventDefault();
    self.close();
  });
  return self;
}

// Calls `close` when focus moves from inside `parts` to an element outside them; not when the
// window loses focus or a click leaves focus on nothing.
function closesOnLeave(parts, close) {
  const leaves = (event) => {
    const to = event.relatedTarget;
    if (to && !parts.some((part) => part.contains(to))) close();
  };
  for (const part of parts) part.addEventListener("focusout", leaves);
}

const controls = [];

whenParsed(function setUpControls() {
  // The site menu: its checkbox and label become one button.
  const menuBox = document.querySelector(".vorb-header-inner > .vorb-menu-toggle");
  const menuLabel = document.querySelector(".vorb-header-inner > label.vorb-menu-button");
  const siteNav = document.querySelector(".vorb-header-inner > .vorb-site-nav");
  if (menuBox && menuLabel && siteNav) {
    siteNav.id ||= "vorb-site-nav";
    const menu = disclosure(buttonFor(menuLabel, menuBox.getAttribute("aria-label") || "Site menu", siteNav),
      siteNav, { modal: false });
    const wasOpen = menuBox.checked;
    menuBox.remove();
    controls.push(menu);
    if (wasOpen) menu.open();
  }

  // The account menu opens from the header over the page; it closes as focus leaves it.
  const accountMenu = document.querySelector(".vorb-header-actions > details.vorb-account");
  if (accountMenu) closesOnLeave([accountMenu], () => { accountMenu.open = false; });

  // The pages drawer: the mobile bar's checkbox and label become one button; the drawer's close
  // label a button, its backdrop a plain click target.
  const layout = document.querySelector("body > .vorb-layout");
  const navBox = layout?.querySelector(":scope > .vorb-main > .vorb-mobile-bar > .vorb-drawer-toggle");
  const navLabel = layout?.querySelector(":scope > .vorb-main > .vorb-mobile-bar > label.vorb-nav-button");
  const sidebar = layout?.querySelector(":scope > .vorb-sidebar");
  if (navBox && navLabel && sidebar) {
    const name = `${navLabel.textContent.trim()} pages`;
    const backdrop = layout.querySelector(":scope > .vorb-backdrop");
    const drawer = disclosure(buttonFor(navLabel, name, sidebar), sidebar, { modal: true, backdrop });
    const closeLabel = sidebar.querySelector(":scope > .vorb-drawer-close > label");
    if (closeLabel) {
      closeLabel.removeAttribute("aria-hidden");
      const close = buttonFor(closeLabel, "Close", sidebar);
      close.removeAttribute("aria-expanded");
      close.removeAttribute("aria-controls");
      close.addEventListener("click", () => drawer.close());
    }
    backdrop?.removeAttribute("for");
    const wasOpen = navBox.checked;
    navBox.remove();
    controls.push(drawer);
    if (wasOpen) drawer.open();
  }

  // The contents drawer: its link becomes a button; the links that closed it by changing the
  // fragment close it in place, and following an entry closes it too.
  const tocLink = layout?.querySelector(":scope > .vorb-main > .vorb-mobile-bar > a.vorb-toc-button");
  const tocPanel = layout?.querySelector(":scope > .vorb-main > .vorb-toc-panel");
  if (tocLink && tocPanel) {
    const backdrop = tocPanel.nextElementSibling?.matches(".vorb-toc-backdrop") ? tocPanel.nextElementSibling : null;
    const wasOpen = location.hash === "#vorb-toc";
    const toc = disclosure(buttonFor(tocLink, tocLink.textContent.trim() || "On this page", tocPanel), tocPanel, {
      modal: true,
      backdrop,
      // Ends a :target left from before the script ran, without adding a history entry.
      onClose: () => location.hash === "#vorb-toc" && location.replace("#vorb-toc-closed"),
    });
    tocPanel.querySelector(":scope > .vorb-drawer-close > a")?.addEventListener("click", (event) => {
      event.preventDefault();
      toc.close();
    });
    tocPanel.querySelector(":scope > .vorb-toc")?.addEventListener("click", (event) => {
      if (event.target.closest("a[href]")) toc.close({ focus: false });
    });
    controls.push(toc);
    if (wasOpen) toc.open();
    // The theme opens the drawer for the fragment too (a link or an address naming it): the button
    // follows, so that Escape, the close button and the backdrop close what shows.
    addEventListener("hashchange", () => {
      if (location.hash === "#vorb-toc" && shown(toc.button)) toc.open();
    });
  }
});

// A drawer or menu whose button the layout no longer shows (the window grew) is no drawer there.
addEventListener("resize", () => {
  for (const control of controls) if (control.isOpen() && !shown(control.button)) control.close({ focus: false });
});

const openControl = () => controls.find((control) => control.isOpen());

document.addEventListener("keydown", (event) => {
  if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.key === "Escape") {
    const control = openControl();
    if (control) {
      control.close();
      event.preventDefault();
      return;
    }
    const account = document.querySelector(".vorb-header-actions > details.vorb-account[open]");
    if (account) {
      account.open = false;
      account.querySelector("summary")?.focus();
      event.preventDefault();
    }
    return;
  }
  if (event.key !== "Tab") return;
  const drawer = openControl();
  if (!drawer?.modal) return;
  const stops = focusables(drawer.panel);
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
