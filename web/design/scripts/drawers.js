// The page's drawers and menus. Without scripts they open through a hidden checkbox (the site menu,
// the pages drawer) or the :target of a fragment (the contents drawer). Here each control becomes a
// button that says whether its panel is open (aria-expanded); while a drawer is open the page
// outside it is inert, Tab and Shift+Tab go round inside it, and Escape, its close button or the
// backdrop close it and put focus back on its button. A menu (the site menu, the account menu)
// closes as focus leaves it. With nothing of that open, Escape closes the account menu, or
// dismisses a tooltip shown by focus or hover until focus or the pointer leaves its term. A tooltip
// that opens near an edge of the window is moved sideways to stay inside it. The box of a display
// formula, a table or a code block is a tab stop only while it has something to scroll. A root
// ends where its rule does, whichever radical sign the browser draws. Where the site's search
// script is not loaded (the preview), the search link's shortcuts follow the link.
//
// The chrome's elements are found by where they stand (the header, the layout's own children), not
// by id alone, so that nothing in a page's content can stand in for them.
//
// A classic script in the page's head, run before the body is parsed, so that it watches each root
// as the parser adds it (below); the rest waits until the page is parsed. Its names stay its own.
(() => {
  "use strict";

  const FOCUSABLE =
    'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select, textarea, summary, [tabindex]:not([tabindex="-1"])';

  const DISMISSED = "vorb-tip-dismissed";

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

  // Called once the page is parsed.
  function setUpControls() {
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
  }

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
        return;
      }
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

  // The page makes each box that scrolls sideways a tab stop (a display formula's, a table's, a code
  // block), so that the keyboard can scroll one wider than the column; one that fits has nothing to
  // scroll and is no stop while it fits. Judged again whenever the box changes size (the window, the
  // layout) and when fonts arrive (the content then changes width inside the same box). A focused box
  // keeps its stop until focus leaves it. An inline formula's box (the formula, or a piece of one
  // that breaks over lines) is named "Formula" while it is a stop, unless it has a name of its own,
  // and loses that name again with its stop: elsewhere a screen reader meets the maths itself. The
  // name is a hidden English word of the page's (the site's word, in a page of any language).
  const named = new WeakSet();
  function formulaName() {
    let name = document.getElementById("vorb-formula-name");
    if (!name) {
      name = document.createElement("span");
      name.id = "vorb-formula-name";
      name.lang = "en";
      name.hidden = true;
      name.textContent = "Formula";
      document.body.append(name);
    }
    return name.id;
  }
  function judgeScroll(box) {
    const formula = box.namespaceURI === "http://www.w3.org/1998/Math/MathML";
    if (box.scrollWidth > box.clientWidth) {
      box.tabIndex = 0;
      if (formula && !box.hasAttribute("aria-label") && !box.hasAttribute("aria-labelledby")) {
        box.setAttribute("aria-labelledby", formulaName());
        named.add(box);
      }
    } else if (document.activeElement !== box) {
      box.removeAttribute("tabindex");
      if (named.delete(box)) box.removeAttribute("aria-labelledby");
    }
  }
  let scrollBoxes = [];
  const sized = "ResizeObserver" in window ? new ResizeObserver((entries) => {
    for (const entry of entries) judgeScroll(entry.target);
  }) : null;
  // Called once the page is parsed.
  function watchScrollBoxes() {
    scrollBoxes = [...document.querySelectorAll(".vorb-math-scroll, .vorb-scroll, .vorb-article-body pre, " +
      ".vorb-article-body math:not([display=block], .mathml-breakable), " +
      ".vorb-article-body math.mathml-breakable > semantics > mrow > .mathml-pieces > *, " +
      ".vorb-article-body math.mathml-breakable > semantics > mrow > :last-child")];
    if (!scrollBoxes.length || !sized) return;
    for (const box of scrollBoxes) {
      sized.observe(box);
      box.addEventListener("blur", () => judgeScroll(box));
    }
    document.fonts?.addEventListener("loadingdone", () => scrollBoxes.forEach(judgeScroll));
  }

  // Chromium gives a root the width of the largest radical sign its face holds, whichever sign it
  // draws; where it draws a smaller one, empty room stands after the root's rule (a quarter of an em
  // for the theme's face of two signs). A root's width is set here to end where its contents (and its
  // rule) end. This script runs in the head, before the body is parsed, so each root is watched from
  // the moment the parser adds it and is trimmed in the frame that first lays it out, before that
  // frame is painted (by the observer's report, and while the page loads also before each frame,
  // below). So is every later trim: in the frame where a root's box or its contents' change (the
  // maths font arriving, the text's size, the sign it draws), and while the page prints. What a
  // trim changes is never painted untrimmed first, whatever order the page, its fonts and this
  // script arrive in. A root's contents hold the roots inside it, so the innermost are measured
  // first, and only they are watched: every root around one is judged with it. Without scripts the
  // room stays.
  const ROOTS = "msqrt, mroot";
  const outerRoot = (root) => root.parentElement?.closest(ROOTS);
  const contentsOf = (root) => root.localName === "mroot" ? root.firstElementChild : root.lastElementChild;
  // How far a root's box, as laid out now, reaches past the end of its contents (or of an accent or
  // script that reaches past them), in the window's pixels; with its box.
  function roomOf(root) {
    const contents = contentsOf(root);
    if (!contents) return null;
    // A formula reads left to right, in right-to-left text too (the theme sets it so).
    const box = root.getBoundingClientRect();
    let end = contents.getBoundingClientRect().right;
    for (const part of contents.querySelectorAll("*")) end = Math.max(end, part.getBoundingClientRect().right);
    return { box, room: box.right - end };
  }
  function trimRoots(list) {
    const levels = new Map();
    for (const root of list) {
      root.style.removeProperty("width");
      let depth = 0;
      for (let outer = outerRoot(root); outer; outer = outerRoot(outer)) depth++;
      if (!levels.has(depth)) levels.set(depth, []);
      levels.get(depth).push(root);
    }
    for (const depth of [...levels.keys()].sort((a, b) => b - a)) {
      const level = levels.get(depth);
      const widths = level.map((root) => {
        const measured = roomOf(root);
        if (!measured) return null;
        const { box, room } = measured;
        // Boxes are measured in the window's pixels, a width is set in the root's own: under a zoom
        // (an author's, around the formula) one of those is the other times the zoom.
        return room > 0.5 ? (box.width - room) / (root.currentCSSZoom ?? 1) : null;
      });
      level.forEach((root, i) => {
        if (widths[i] !== null) root.style.setProperty("width", `${widths[i]}px`);
      });
    }
  }
  const watched = "ResizeObserver" in window ? new ResizeObserver((entries) => {
    const boxes = new Set(scrollBoxes);
    const inner = new Set(entries.map(({ target }) => target.closest(ROOTS)));
    const judged = new Set();
    for (const root of inner) {
      for (let outer = root; outer; outer = outerRoot(outer)) judged.add(outer);
    }
    const before = new Map([...inner].map((root) => [root, root.style.width]));
    trimRoots([...judged]);
    // What a trim resized is watched again from the next frame, each by its observer: a change
    // reported back into this frame would be one the browser must defer, with an error. That is a
    // watched root whose width changed (no trim changes a root's contents), and each scroll box or
    // open tooltip around a root judged here, which is judged or placed now.
    const again = [...inner].filter((root) => root.style.width !== before.get(root)).map((root) => [watched, root]);
    const around = new Set();
    for (const root of judged) {
      for (let box = root.parentElement; box; box = box.parentElement) if (boxes.has(box)) around.add(box);
      const tip = root.closest(".vorb-tip");
      if (tip && tipSizes && tip.parentElement?.matches(":hover, :focus-within")) around.add(tip);
    }
    for (const box of around) {
      if (boxes.has(box)) {
        again.push([sized, box]);
        judgeScroll(box);
      } else {
        again.push([tipSizes, box]);
        placeTipNow(box.parentElement, box);
      }
    }
    for (const [observer, element] of again) observer.unobserve(element);
    if (again.length) requestAnimationFrame(() => again.forEach(([observer, element]) => observer.observe(element)));
  }) : null;
  // The contents each watched root is watched with (null while it has none yet); a root absent here
  // is not watched.
  const watchedContents = new WeakMap();
  function watchRoot(root) {
    const innermost = !root.querySelector(ROOTS);
    const contents = innermost ? contentsOf(root) : null;
    const before = watchedContents.get(root);
    if (innermost && before === undefined) watched.observe(root);
    if (!innermost && before !== undefined) watched.unobserve(root);
    if (before && before !== contents) watched.unobserve(before);
    if (contents && contents !== before) watched.observe(contents);
    if (innermost) watchedContents.set(root, contents);
    else watchedContents.delete(root);
  }
  // The parser adds a root before its contents and may stop between any two elements: a root is
  // (re)considered whenever an element is added to it or inside it, and when it is added; and
  // trimmed before the next frame (below).
  const added = new Set();
  function parserAdded(records) {
    const touched = new Set();
    for (const { target, addedNodes } of records) {
      const around = target.closest?.(ROOTS);
      if (around) touched.add(around);
      for (const node of addedNodes) {
        if (node.nodeType !== Node.ELEMENT_NODE) continue;
        if (node.matches(ROOTS)) touched.add(node);
        if (node.firstElementChild) for (const root of node.querySelectorAll(ROOTS)) touched.add(root);
      }
    }
    touched.forEach(watchRoot);
    touched.forEach((root) => added.add(root));
  }
  const parsing = watched ? new MutationObserver(parserAdded) : null;
  if (parsing) {
    parsing.observe(document, { childList: true, subtree: true });
    document.querySelectorAll(ROOTS).forEach(watchRoot);
  }
  // While the page loads, Chromium lays out and paints some of its frames without the observer's
  // report on roots first laid out in them, or whose maths font arrived in them (a font from the
  // cache is taken up by the first layout that asks for it, so a root can be measured once in its
  // fallback font and laid out in its own). So until the page and its fonts are in, before each
  // frame is laid out for painting, the page is laid out as it stands (taking up any such font),
  // and then every root is trimmed again if a font arrived, failed or was taken up since the last
  // frame, else each root the parser added or added to (with the roots around it): what the frame
  // paints is trimmed. A frame where neither happened costs nothing more; measuring every root
  // costs more than a frame has on a page of hundreds.
  let loading = true;
  let fontsSeen = "";
  const fontsSettled = () => {
    let settled = 0;
    document.fonts?.forEach((face) => {
      if (face.status === "loaded" || face.status === "error") settled++;
    });
    return `${document.fonts?.size} ${settled}`;
  };
  const beforeEachFrame = () => {
    document.documentElement.getBoundingClientRect();
    const fonts = fontsSettled();
    if (fonts !== fontsSeen) {
      fontsSeen = fonts;
      added.clear();
      trimRoots(document.querySelectorAll(ROOTS));
    } else if (added.size) {
      const judged = new Set();
      for (const root of added) {
        for (let outer = root; outer; outer = outerRoot(outer)) judged.add(outer);
      }
      added.clear();
      trimRoots([...judged].filter((root) => root.isConnected));
    }
    if (loading) requestAnimationFrame(beforeEachFrame);
  };
  if (watched) {
    requestAnimationFrame(beforeEachFrame);
    addEventListener("load", () => (document.fonts?.ready ?? Promise.resolve()).then(() => {
      loading = false;
    }), { once: true });
  }
  function stopWatchingParser() {
    if (!parsing) return;
    parserAdded(parsing.takeRecords());
    document.querySelectorAll(ROOTS).forEach(watchRoot);
    parsing.disconnect();
  }

  // On paper nothing scrolls: while the page prints, a table keeps its words whole (the root's
  // data-vorb-print-fit tells the print style so), and each table's or formula's box whose content is
  // still wider than the page is zoomed out until it fits (twice, since the box's own padding shrinks
  // with it); all is set back afterwards. Code wraps by the print style alone.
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

  // The search link names its shortcuts (Ctrl+K, Command+K, "/"); the site's search script opens its
  // dialog on them. Where that script is not loaded (the preview) they follow the link, as a click
  // does. On the window, after the document's listeners: a key the search script took is left alone.
  addEventListener("keydown", (event) => {
    if (event.defaultPrevented) return;
    const typing = event.target.closest?.("input, textarea, select, [contenteditable]");
    const shortcut = ((event.key === "k" || event.key === "K") && (event.ctrlKey || event.metaKey)) ||
      (event.key === "/" && !typing);
    const link = shortcut &&
      document.querySelector("body > .vorb-header > .vorb-header-inner > .vorb-header-actions > a.vorb-search-link[href]");
    if (!link) return;
    event.preventDefault();
    link.click();
  });

  // What needs the whole page waits until it is parsed.
  const parsed = () => {
    setUpControls();
    watchScrollBoxes();
    stopWatchingParser();
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", parsed, { once: true });
  else parsed();
})();
