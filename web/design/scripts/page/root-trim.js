// Chromium gives a root the width of the largest radical sign its face holds, whichever sign it
// draws; where it draws a smaller one, empty room stands after the root's rule (a quarter of an em
// for the theme's face of two signs). A root's width is set here to end where its contents (and its
// rule) end. Without scripts the room stays.
//
// What a trim changes is never painted untrimmed first, whatever order the page, its fonts and this
// script arrive in. The script runs in the head, before the body is parsed. While the page loads,
// before each frame is laid out for painting, the page is laid out as it stands (taking up a font
// from the cache, which the first layout that asks for it takes up) and the roots the parser added
// since the last frame are trimmed, or every root when a face of the maths font arrived, failed or
// was taken up since.
// A root the parser has finished is watched from then on: in the frame where its box or its
// contents' box changes (the maths font arriving, the text's size, the sign it draws) the
// observer's report trims it before that frame is painted. Every root is trimmed again while the
// page prints (print-fit.js).
//
// What keeps it cheap on a page of hundreds of roots: the parser's new roots are read from two live
// lists, not from a watcher of every element it adds; a trim reads every root of its batch before
// it writes any, so a batch costs one layout per level of nesting, not one per root; a root's width
// is measured from its contents as they stand, with a width set or not, so no width is cleared to
// be measured, and from two boxes, its own and its contents', unless a part inside may reach past
// its parent; and only a width that changes is written, so a report on a trimmed root costs reads.
const ROOTS = "msqrt, mroot";
const outerRoot = (root) => root.parentElement?.closest(ROOTS);
const SET_APART = "mpadded, mspace, [style*=width], [style*=margin]";
const contentsOf = (root) => (root.localName === "mroot" ? root.firstElementChild : root.lastElementChild);

// The width in the root's own pixels that ends `root` where its contents end (or an accent or a
// script that reaches past them): null when it needs none (it keeps no room and has no width set)
// or cannot be judged (no contents, or not laid out: inside something hidden).
function widthFor(root) {
  const contents = contentsOf(root);
  if (!contents) return null;
  // A formula reads left to right, in right-to-left text too (the theme sets it so).
  const box = root.getBoundingClientRect();
  if (box.height === 0) return null;
  let end = contents.getBoundingClientRect().right;
  // A part's box lies inside its parent's, unless its width is set apart from what it holds (a
  // padded or spaced part, an overlap): only then are the parts measured one by one.
  if (contents.querySelector(SET_APART)) {
    for (const part of contents.querySelectorAll("*")) end = Math.max(end, part.getBoundingClientRect().right);
  }
  if (box.right - end <= 0.5 && !root.style.width) return null;
  // Boxes are measured in the window's pixels, a width is set in the root's own: under a zoom
  // (an author's, around the formula) one of those is the other times the zoom.
  return (end - box.left) / (root.currentCSSZoom ?? 1);
}

// Trims the roots of `list`, the innermost first (a root's contents hold the roots inside it);
// returns those whose width it changed.
function trimRoots(list) {
  const changed = [];
  const levels = [];
  for (const root of list) {
    let depth = 0;
    for (let outer = outerRoot(root); outer; outer = outerRoot(outer)) depth++;
    (levels[depth] ??= []).push(root);
  }
  for (let depth = levels.length - 1; depth >= 0; depth--) {
    const level = levels[depth] ?? [];
    const widths = level.map(widthFor);
    level.forEach((root, i) => {
      const width = widths[i];
      if (width !== null && !(Math.abs(width - parseFloat(root.style.width)) < 0.05)) {
        root.style.setProperty("width", `${width}px`);
        changed.push(root);
      }
    });
  }
  return changed;
}

// The innermost roots and their contents are watched: every root around one is judged with it.
const watched = "ResizeObserver" in window ? new ResizeObserver((entries) => {
  const inner = new Set(entries.map(({ target }) => target.closest(ROOTS)));
  const judged = new Set();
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
// The roots the parser added since the last call, put in `fresh`: those it has finished are watched
// from now on; the one it is still inside (and the roots around that) come again in the next call.
const fresh = new Set();
function newRoots() {
  const done = document.readyState !== "loading";
  parsedRoots.forEach((list, i) => {
    for (let at = finished[i]; at < list.length; at++) {
      const root = list[at];
      fresh.add(root);
      if (finished[i] === at && (done || left(root))) {
        finished[i]++;
        if (watched && !root.querySelector(ROOTS)) {
          watched.observe(root);
          const contents = contentsOf(root);
          if (contents) watched.observe(contents);
        }
      }
    }
  });
}

// The maths font's faces that have arrived, failed or been taken up: what decides which radical
// sign a root draws. (A text font inside a root changes its contents' box, which is watched.)
let loading = true;
let fontsSeen = "";
const fontsSettled = () => {
  let settled = 0;
  document.fonts?.forEach((face) => {
    if (face.family.includes("Math") && (face.status === "loaded" || face.status === "error")) settled++;
  });
  return `${document.fonts?.size} ${settled}`;
};
const beforeEachFrame = () => {
  document.documentElement.getBoundingClientRect();
  newRoots();
  const fonts = fontsSettled();
  if (fonts !== fontsSeen) {
    fontsSeen = fonts;
    trimRoots(document.querySelectorAll(ROOTS));
  } else if (fresh.size) {
    trimRoots(fresh);
  }
  fresh.clear();
  if (loading) requestAnimationFrame(beforeEachFrame);
};
if (watched) {
  requestAnimationFrame(beforeEachFrame);
  addEventListener("load", () => (document.fonts?.ready ?? Promise.resolve()).then(() => {
    loading = false;
  }), { once: true });
  // Where no frame is drawn while the page loads (a tab in the background), its roots are watched
  // all the same, and trimmed by the observer's first report.
  whenParsed(newRoots);
}
