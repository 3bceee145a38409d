// Site search: a dialog over any page, opened by Ctrl+K or Command+K, "/", the header's search
// link or a project's search form, querying /api/v1/search as the reader types. It also closes
// open header menus (details[data-vorb-menu]) on a click outside, a choice inside, or Escape.
let dialog, input, list, scope = null, timer = 0, ticket = 0;

function build() {
  dialog = document.createElement("dialog");
  dialog.className = "vorb-search-dialog";
  dialog.setAttribute("aria-label", "Search");
  const form = document.createElement("form");
  form.method = "get";
  form.action = "/search";
  form.className = "vorb-search-dialog-form";
  input = document.createElement("input");
  input.type = "search";
  input.name = "q";
  input.autocomplete = "off";
  input.placeholder = "Search notes, projects and pages";
  input.setAttribute("aria-label", "Search");
  form.append(input);
  list = document.createElement("ul");
  list.className = "vorb-search-results";
  list.setAttribute("role", "listbox");
  dialog.append(form, list);
  dialog.addEventListener("click", (event) => { if (event.target === dialog) dialog.close(); });
  input.addEventListener("input", () => { clearTimeout(timer); timer = setTimeout(query, 150); });
  document.body.append(dialog);
}

async function query() {
  const q = input.value.trim();
  const mine = ++ticket;
  if (!q) { list.replaceChildren(); return; }
  const params = new URLSearchParams({ q });
  if (scope) params.set("project", scope.project);
  try {
    const response = await fetch(`/api/v1/search?${params}`, { headers: { accept: "application/json" } });
    const body = await response.json();
    if (mine !== ticket) return;
    const hits = Array.isArray(body.results) ? body.results : [];
    list.replaceChildren(...hits.map((hit) => {
      const a = document.createElement("a");
      a.href = hit.url;
      a.textContent = hit.title || hit.url;
      const li = document.createElement("li");
      li.append(a);
      if (hit.project_title) {
        const small = document.createElement("small");
        small.textContent = hit.project_title;
        li.append(small);
      }
      return li;
    }));
    if (!hits.length) {
      const li = document.createElement("li");
      li.className = "vorb-search-empty";
      li.textContent = "No results";
      list.replaceChildren(li);
    }
  } catch {
    if (mine === ticket) list.replaceChildren();
  }
}

function open(project) {
  if (!dialog) build();
  scope = project;
  input.placeholder = project ? `Search ${project.title}` : "Search notes, projects and pages";
  dialog.showModal();
  input.focus();
}

document.addEventListener("click", (event) => {
  const trigger = event.target.closest("a[data-vorb-search]");
  if (trigger && event.button === 0 && !event.ctrlKey && !event.metaKey && !event.shiftKey) {
    event.preventDefault();
    open(null);
  }
  for (const menu of document.querySelectorAll("details[data-vorb-menu][open]")) {
    if (!menu.contains(event.target) || event.target.closest("a, button")) menu.open = false;
  }
});

document.addEventListener("submit", (event) => {
  const form = event.target.closest("form[data-vorb-search]");
  if (!form) return;
  event.preventDefault();
  open({ project: form.dataset.project, title: form.dataset.projectTitle });
  input.value = form.querySelector('input[name="q"]')?.value || "";
  query();
});

document.addEventListener("keydown", (event) => {
  const typing = event.target.closest?.("input, textarea, select, [contenteditable]");
  if ((event.key === "k" || event.key === "K") && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    open(null);
  } else if (event.key === "/" && !typing) {
    event.preventDefault();
    open(null);
  } else if (event.key === "Escape") {
    for (const menu of document.querySelectorAll("details[data-vorb-menu][open]")) {
      menu.open = false;
      menu.querySelector("summary")?.focus();
    }
  }
});
