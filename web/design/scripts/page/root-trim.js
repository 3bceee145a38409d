// Chromium gives a root the width of the largest radical sign its face holds, whichever sign it
// draws; where it draws a smaller one, empty room stands after the root's rule (a quarter of an em
// for the theme's face of two signs). A root's width is set here to end where its contents (and its
// rule) end. Without scripts the room stays.
//
// A reader never sees a root untrimmed, whatever order the page, its fonts and this script arrive
// in. The script runs in the head, after the theme's style, before the body is parsed. While the
// page loads and the parser has not gone past the view and half a screen below it, each piece it
// adds (a mutation observer reports it before any frame is drawn) asks for the next frame, before
// which the roots near the view are trimmed, then watched; the layout that measures them is the one
// that frame draws. Once it has gone past, what it adds lies below what a reader can see, and
// waits, without a layout, until the page is parsed or the view moves or grows (a scroll or a
// resize trims and watches what has come near it before the frame that shows it). Once the page is
// parsed every root is trimmed, then watched. A watched root is trimmed again in the frame where
// its box or its contents' box changes (a face arriving, the text's size, the sign it draws), by
// the observer's report, before that frame is painted, and every root trimmed so far when a face of
// the maths font arrived or failed since. (A face's own promise settles in a task of its own, after
// which a busy browser may already have drawn the face.) Every root is trimmed again while the page
// prints (print-fit.js).
//
// Nothing runs in every frame while the page loads: script runs only in the frames before which the
// roots near the view are trimmed, and the roots below the view wait without a layout of their own.
// What else keeps it cheap: the parser's new roots are read from two live lists, not from each
// element a mutation report names; a trim reads every root of its batch before it writes any, so a
// batch costs one layout per level of nesting, not one per root; a root's width is measured from
// its contents as they stand, with a width set or not, so no width is cleared to be measured, and
// from two boxes, its own and its contents', unless a part inside may reach past its parent; only a
// width that changes is written, so a report on a trimmed root costs reads; the watch's first
// reports, of the layout the roots were just trimmed at, are passed over; a root the converter
// marks short is neither measured nor, alone, watched once its face is in (most roots are); and the
// faces are not read in the head, where reading them would have the style sheets taken in early, a
// long task of its own.
const ROOTS = "msqrt, mroot";
const outerRoot = (root) => root.parentElement?.closest(ROOTS);
const SET_APART = "mpadded, mspace, [style*=width], [style*=margin]";
const contentsOf = (root) => (root.localName === "mroot" ? root.firstElementChild : root.lastElementChild);

// The width in the root's own pixels that ends `root` where its contents end (or an accent or a
// script that reaches past them): null when it needs none (it keeps no room and has no width set)
// or cannot be judged (no contents, or not laid out: inside something hidden). A root it judged is
// put in `seen` (when given) with its contents' box.
function widthFor(root, seen) {
  const contents = contentsOf(root);
  if (!contents) return null;
  // A formula reads left to right, in right-to-left text too (the theme sets it so).
  const box = root.getBoundingClientRect();
  if (box.height === 0) return null;
  const inside = contents.getBoundingClientRect();
  seen?.set(root, inside);
  let end = inside.right;
  // A part's box lies inside its parent's, unless a width or margin sets one of them apart from the
  // other (a padded or spaced part, an overlap): only the parts set apart and the parts inside them
  // are measured one by one.
  const measured = new Set();
  for (const apart of contents.querySelectorAll(SET_APART)) {
    if (measured.has(apart)) continue;
    for (const part of [apart, ...apart.querySelectorAll("*")]) {
      measured.add(part);
      end = Math.max(end, part.getBoundingClientRect().right);
    }
  }
  if (box.right - end <= 0.5 && !root.style.width) return null;
  // Boxes are measured in the window's pixels, a width is set in the root's own: under a zoom
  // (an author's, around the formula) one of those is the other times the zoom.
  return (end - box.left) / (root.currentCSSZoom ?? 1);
}

// A root the converter marks short takes its sign from the theme's face that holds the smallest
// sign alone: once that face is in, the root ends where its rule does, with no width set, and is
// not measured. (Until then it takes the maths font's sign, and is trimmed as any other.)
const SHORT_ROOT = "mathml-short-root";
const SHORT_FACE = "STIX Two Math Root";
let shortFaceLoaded = false;
function shortFaceIn() {
  // A face once loaded stays loaded: the faces are walked only until it is.
  if (shortFaceLoaded) return true;
  document.fonts?.forEach((face) => {
    if (face.status === "loaded" && face.family.replaceAll('"', "") === SHORT_FACE) shortFaceLoaded = true;
  });
  return shortFaceLoaded;
}

// Trims the roots of `list`, the innermost first (a root's contents hold the roots inside it);
// returns those whose width it changed. Each root judged is put in `seen` (when given) with its
// contents' box.
function trimRoots(list, seen) {
  const changed = [];
  const levels = [];
  const short = shortFaceIn();
  for (const root of list) {
    let depth = 0;
    for (let outer = outerRoot(root); outer; outer = outerRoot(outer)) depth++;
    (levels[depth] ??= []).push(root);
  }
  for (let depth = levels.length - 1; depth >= 0; depth--) {
    const level = levels[depth] ?? [];
    // undefined: a short root, whose width is cleared.
    const widths = level.map((root) =>
      short && root.classList.contains(SHORT_ROOT) ? undefined : widthFor(root, seen));
    level.forEach((root, i) => {
      const width = widths[i];
      if (width === undefined) {
        if (!root.style.width) return;
        root.style.removeProperty("width");
        changed.push(root);
      } else if (width !== null && !(Math.abs(width - parseFloat(root.style.width)) < 0.05)) {
        root.style.setProperty("width", `${width}px`);
        changed.push(root);
      }
    });
  }
  return changed;
}

// The roots trimmed just before they were watched, with their contents' boxes: the watch's first
// report on one is of the layout it was trimmed at, unless its contents have another size since.
// (The report's sizes are in the contents' own pixels, the boxes in the window's: under a zoom the
// two differ, and the root is judged again.)
const trimmedAsWatched = new Map();
function asTrimmed(target, root, size) {
  const inside = trimmedAsWatched.get(root);
  if (!inside) return false;
  if (target === root) return true;
  return Boolean(size) && Math.abs(size.inlineSize - inside.width) < 0.01 &&
    Math.abs(size.blockSize - inside.height) < 0.01;
}

// The innermost roots and their contents are watched: every root around one is judged with it.
const watched = "ResizeObserver" in window ? new ResizeObserver((entries) => {
  const inner = new Set();
  for (const { target, borderBoxSize } of entries) {
    const root = target.closest(ROOTS);
    if (!asTrimmed(target, root, borderBoxSize?.[0])) inner.add(root);
  }
  trimmedAsWatched.clear();
  const judged = new Set();
  const fonts = fontsSettled();
  if (fonts !== fontsSeen) {
    fontsSeen = fonts;
    // While the page loads, the roots not yet trimmed are measured when they are.
    for (const root of document.querySelectorAll(ROOTS)) {
      if (!waiting.has(root) && !fresh.has(root)) judged.add(root);
    }
  }
  for (const root of inner) {
    for (let outer = root; outer; outer = outerRoot(outer)) judged.add(outer);
  }
  const changed = trimRoots(judged);
  if (!changed.length) return;
  // What a trim resized is watched again from the next frame, each by its observer: a change
  // reported back into this frame would be one the browser must defer, with an error. That is a
  // watched root whose width changed (no trim changes a root's contents), and each scroll box
  // (scroll-boxes.js) or open tooltip (tooltips.js) around a root whose width changed, which is
  // judged or placed now. A report that changed nothing costs no more.
  const again = changed.filter((root) => inner.has(root)).map((root) => [watched, root]);
  const boxes = new Set(scrollBoxes);
  const around = new Set();
  for (const root of changed) {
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

// The roots in document order as the parser adds them, and how many of each list it has finished.
const parsedRoots = [document.getElementsByTagName("msqrt"), document.getElementsByTagName("mroot")];
const finished = [0, 0];
// Whether the parser has left `node`: something follows it or an element around it.
function left(node) {
  for (; node && node !== document; node = node.parentNode) if (node.nextSibling) return true;
  return false;
}
// The roots the parser added since the last call, put in `fresh`; the one it is still inside (and
// the roots around that) come again in the next call.
const fresh = new Set();
function newRoots() {
  parsedRoots.forEach((list, i) => {
    for (let at = finished[i]; at < list.length; at++) {
      const root = list[at];
      fresh.add(root);
      if (finished[i] === at && left(root)) finished[i]++;
    }
  });
}

// The maths font's faces that have arrived or failed: what decides which radical sign a root draws.
// (A text font inside a root changes its contents' box, which is watched.)
const fontsSettled = () => {
  let settled = 0;
  document.fonts?.forEach((face) => {
    if (face.family.includes("Math") && (face.status === "loaded" || face.status === "error")) settled++;
  });
  return `${document.fonts?.size} ${settled}`;
};
// Read first with the first trim: reading the faces in the head would make the browser take in the
// style sheets there, a long task of its own on a slow phone, ahead of the style the first frame
// needs anyway.
let fontsSeen = "";

// The roots that lay beyond half a screen below the view while the page loads, not yet trimmed; and
// whether the parser has gone past that, so that what it adds waits without a layout.
const waiting = new Set();
let beyond = false;
const nearView = (root) => {
  const box = root.getBoundingClientRect();
  return box.top < 1.5 * innerHeight && box.bottom > -innerHeight / 2;
};
// After each piece the parser adds: while it has not gone past the view, the next frame is asked
// for, before which the new roots near the view are trimmed and watched (the layout that measures
// them is the one the frame draws, and the watch's first reports come in that frame); once it has,
// its new roots wait.
let frameAsked = false;
function askFrame() {
  if (frameAsked) return;
  frameAsked = true;
  requestAnimationFrame(beforeFrame);
}
function parsedMore() {
  newRoots();
  if (!fresh.size) return;
  if (beyond) {
    for (const root of fresh) waiting.add(root);
    fresh.clear();
  } else {
    askFrame();
  }
}
function beforeFrame() {
  frameAsked = false;
  if (!parser) return;
  newRoots();
  const near = [];
  for (const root of fresh) {
    if (nearView(root)) {
      near.push(root);
    } else {
      waiting.add(root);
      beyond = true;
    }
  }
  fresh.clear();
  trimAndWatch(near);
}
// When the view moves or grows while the page loads, the waiting roots that came near it are
// trimmed before the frame that shows them, and the parser's next piece is judged again.
function viewMoved() {
  if (!waiting.size) return;
  const near = [...waiting].filter(nearView);
  for (const root of near) waiting.delete(root);
  trimAndWatch(near);
  beyond = false;
}
// Trims `roots`, then watches the innermost of them and their contents (every root around one is
// judged with it). The watch's first reports, in the frame this runs in, are of the layout they
// were trimmed at, and are passed over.
function trimAndWatch(roots) {
  if (!fontsSeen) fontsSeen = fontsSettled();
  trimRoots(roots, trimmedAsWatched);
  const short = shortFaceIn();
  for (const root of roots) {
    if (root.querySelector(ROOTS)) continue;
    // A short root with no root around it keeps no room once its face is in, whatever its
    // contents do: it needs no watching.
    if (short && root.classList.contains(SHORT_ROOT) && !outerRoot(root)) continue;
    watched.observe(root);
    const contents = contentsOf(root);
    if (contents) watched.observe(contents);
  }
}
// Once the page is parsed, every root is trimmed, then watched.
function parsedAll() {
  parser?.disconnect();
  parser = null;
  removeEventListener("scroll", viewMoved);
  removeEventListener("resize", viewMoved);
  fontsSeen = fontsSettled();
  trimAndWatch([...document.querySelectorAll(ROOTS)]);
}
let parser = watched && document.readyState === "loading" ? new MutationObserver(parsedMore) : null;
if (parser) {
  parser.observe(document, { childList: true, subtree: true });
  addEventListener("scroll", viewMoved, { passive: true });
  addEventListener("resize", viewMoved, { passive: true });
}
if (watched) whenParsed(parsedAll);
