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
