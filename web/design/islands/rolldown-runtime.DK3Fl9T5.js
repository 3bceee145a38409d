// Shared runtime of the island bundles: lazy module values and error reporting.
export function lazy(load) {
  let value;
  return () => (value ??= load());
}

export function report(element, error) {
  element.dataset.vorbIslandError = String(error && error.message ? error.message : error);
  console.warn("vorb island", element.dataset.vorbIsland, error);
}
