// The install page: tabs that switch in place, the reader's operating system chosen when the page
// was opened without ?os=, and copy buttons for commands.
const tabs = [...document.querySelectorAll("[data-os-tab]")];

function select(os) {
  for (const tab of tabs) {
    const on = tab.dataset.osTab === os;
    tab.setAttribute("aria-selected", String(on));
    const panel = document.getElementById(tab.getAttribute("aria-controls"));
    if (panel) panel.hidden = !on;
  }
}

function detect() {
  const platform = (navigator.userAgentData?.platform || navigator.platform || "").toLowerCase();
  if (platform.includes("win")) return "windows";
  if (platform.includes("mac")) return "macos";
  return "linux";
}

for (const tab of tabs) {
  tab.addEventListener("click", (event) => {
    event.preventDefault();
    select(tab.dataset.osTab);
    const url = new URL(location.href);
    url.searchParams.set("os", tab.dataset.osTab);
    history.replaceState(null, "", url);
  });
}
if (tabs.length && !new URLSearchParams(location.search).has("os")) select(detect());

for (const button of document.querySelectorAll("[data-copy]")) {
  button.addEventListener("click", async () => {
    const target = document.getElementById(button.dataset.copy);
    if (!target) return;
    await navigator.clipboard.writeText(target.textContent.trim());
    const label = button.textContent;
    button.textContent = "Copied";
    setTimeout(() => { button.textContent = label; }, 1500);
  });
}
