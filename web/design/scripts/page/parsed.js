// What waits for the whole page: each part of this script that needs every element of the page
// (the chrome's controls, the boxes that scroll) hands it here, and it runs once the page is
// parsed, in the order handed.
function whenParsed(run) {
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", run, { once: true });
  else run();
}
