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
whenParsed(function watchScrollBoxes() {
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
});
