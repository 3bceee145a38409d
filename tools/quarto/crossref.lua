-- Cross-references and callouts the way the Quarto stand-in imitates Quarto's own filters: callout
-- titles, section numbers, numbered figures, tables, equations and theorem-like divisions, and
-- "@fig-x" citations turned into "quarto-xref" links that name the target ("Figure 1"). Runs
-- between vorb's pre and post filters, where Quarto's own filters run.
--
-- The driver runs it twice per render. With VORB_XREF_COLLECT set it only numbers the page and
-- writes its labels to that file ("id<TAB>number<TAB>title" lines). With VORB_XREF_INDEX set it
-- reads the labels of every page of the render ("id<TAB>page<TAB>number<TAB>title" lines, the page
-- being the output path from the output directory) and VORB_XREF_PAGE names the page being
-- rendered, so references to another page's labels link there.

local kinds = {
  fig = "Figure", tbl = "Table", eq = "Equation", thm = "Theorem", lem = "Lemma",
  cor = "Corollary", prp = "Proposition", cnj = "Conjecture", def = "Definition",
  exm = "Example", exr = "Exercise", sol = "Solution", rem = "Remark", alg = "Algorithm",
  lst = "Listing", sec = "Section",
}
-- A callout's title when its author gives none, by its kind.
local callout_titles = {
  note = "Note", tip = "Tip", warning = "Warning", caution = "Caution", important = "Important",
}
-- The names of the kinds and the callouts' titles in the languages the stand-in knows, picked by
-- the page's `lang` (its full tag first, then its language alone), as Quarto's own translations
-- are; any other language gets the English names, marked as English. Quarto's `language` keys
-- (crossref-fig-title for captions and theorem titles, crossref-fig-prefix for references, which
-- defaults to the title, callout-note-title for a callout) override them.
local translations = {
  ja = {
    fig = "図", tbl = "表", eq = "式", thm = "定理", lem = "補題", cor = "系", prp = "命題",
    cnj = "予想", def = "定義", exm = "例", exr = "演習", sol = "解答", rem = "注意",
    alg = "アルゴリズム", lst = "リスト", sec = "節",
    note = "注記", tip = "ヒント", warning = "警告", caution = "注意", important = "重要",
  },
  zh = {
    fig = "图", tbl = "表", eq = "式", thm = "定理", lem = "引理", cor = "推论", prp = "命题",
    cnj = "猜想", def = "定义", exm = "例", exr = "习题", sol = "解", rem = "注", alg = "算法",
    lst = "列表", sec = "节",
    note = "注记", tip = "提示", warning = "警告", caution = "注意", important = "重要",
  },
  ["zh-Hant"] = {
    fig = "圖", tbl = "表", eq = "式", thm = "定理", lem = "引理", cor = "推論", prp = "命題",
    cnj = "猜想", def = "定義", exm = "例", exr = "習題", sol = "解", rem = "註", alg = "演算法",
    lst = "列表", sec = "節",
    note = "註記", tip = "提示", warning = "警告", caution = "注意", important = "重要",
  },
  ko = {
    fig = "그림", tbl = "표", eq = "식", thm = "정리", lem = "보조정리", cor = "따름정리",
    prp = "명제", cnj = "추측", def = "정의", exm = "예제", exr = "연습문제", sol = "풀이",
    rem = "참고", alg = "알고리즘", lst = "목록", sec = "절",
    note = "노트", tip = "팁", warning = "경고", caution = "주의", important = "중요",
  },
  de = {
    fig = "Abbildung", tbl = "Tabelle", eq = "Gleichung", thm = "Satz", lem = "Lemma",
    cor = "Korollar", prp = "Proposition", cnj = "Vermutung", def = "Definition",
    exm = "Beispiel", exr = "Aufgabe", sol = "Lösung", rem = "Bemerkung", alg = "Algorithmus",
    lst = "Listing", sec = "Abschnitt",
    note = "Hinweis", tip = "Tipp", warning = "Warnung", caution = "Vorsicht", important = "Wichtig",
  },
  fr = {
    fig = "Figure", tbl = "Table", eq = "Équation", thm = "Théorème", lem = "Lemme",
    cor = "Corollaire", prp = "Proposition", cnj = "Conjecture", def = "Définition",
    exm = "Exemple", exr = "Exercice", sol = "Solution", rem = "Remarque", alg = "Algorithme",
    lst = "Listing", sec = "Section",
    note = "Note", tip = "Astuce", warning = "Avertissement", caution = "Mise en garde",
    important = "Important",
  },
  ru = {
    fig = "Рисунок", tbl = "Таблица", eq = "Уравнение", thm = "Теорема", lem = "Лемма",
    cor = "Следствие", prp = "Предложение", cnj = "Гипотеза", def = "Определение",
    exm = "Пример", exr = "Упражнение", sol = "Решение", rem = "Замечание", alg = "Алгоритм",
    lst = "Листинг", sec = "Раздел",
    note = "Заметка", tip = "Подсказка", warning = "Предупреждение", caution = "Осторожно",
    important = "Важно",
  },
}
translations["zh-TW"], translations["zh-HK"] = translations["zh-Hant"], translations["zh-Hant"]

local page_names = {}  -- the kind names of the page being rendered; set by Pandoc below

local function is_english(lang)
  return lang == "" or lang:lower():match("^en%-") or lang:lower() == "en"
end

local function names_for(meta)
  local lang = meta.lang and pandoc.utils.stringify(meta.lang) or ""
  local english_page = is_english(lang)
  local names = translations[lang]
  while not names and lang:find("-") do
    lang = lang:gsub("%-[^-]*$", "")
    names = translations[lang]
  end
  names = names or {}
  local language = meta.language
  local function word(key)
    local value = type(language) == "table" and language[key]
    return value and pandoc.utils.stringify(value) or nil
  end
  -- A name is inlines: an English name the page's language has no word for is marked English,
  -- so that a reader (and a screen reader's voice) takes it as English.
  local function name(given, translated, english)
    if given or translated then return { pandoc.Str(given or translated) } end
    if english_page then return { pandoc.Str(english) } end
    return { pandoc.Span({ pandoc.Str(english) }, pandoc.Attr("", {}, { lang = "en" })) }
  end
  local out = { title = {}, prefix = {}, callout = {}, callout_given = {}, english_page = english_page }
  for kind, english in pairs(kinds) do
    local title = word("crossref-" .. kind .. "-title")
    out.title[kind] = name(title, names[kind], english)
    local prefix = word("crossref-" .. kind .. "-prefix")
    out.prefix[kind] = prefix and name(prefix) or out.title[kind]
  end
  for kind, english in pairs(callout_titles) do
    local title = word("callout-" .. kind .. "-title")
    out.callout[kind] = name(title, names[kind], english)
    out.callout_given[kind] = title ~= nil
  end
  return out
end

-- A fresh copy of a name's inlines, to put in the document.
local function name_of(list, kind)
  return pandoc.List(list[kind]):map(function(el) return el:clone() end)
end

-- The theorem-like kinds and the class Quarto gives their division.
local theorem_classes = {
  thm = "theorem", lem = "lemma", cor = "corollary", prp = "proposition", cnj = "conjecture",
  def = "definition", exm = "example", exr = "exercise", sol = "solution", rem = "remark",
}
local callout_kinds = { note = true, tip = true, warning = true, caution = true, important = true }

local counts = {}
local labels = {}  -- id -> {number = text, title = text}, this page's targets in document order
local order = {}

local function prefix_of(id)
  return id and id:match("^(%a+)%-")
end

local function register(id, number, title)
  if labels[id] then return labels[id].number end
  if not number then
    local prefix = prefix_of(id)
    counts[prefix] = (counts[prefix] or 0) + 1
    number = tostring(counts[prefix])
  end
  labels[id] = { number = number, title = title or "" }
  order[#order + 1] = id
  return number
end

local function is_label(id, prefix)
  return id and prefix_of(id) == prefix and id ~= prefix .. "-"
end

-- "Figure 1: " before a caption, in the page's language.
local function caption_prefix(prefix, number, inlines)
  local out = name_of(page_names.title, prefix)
  out:extend({ pandoc.Space(), pandoc.Str(number .. ":") })
  if #inlines > 0 then
    out:insert(pandoc.Space())
    out:extend(inlines)
  end
  return out
end

local function inlines_of_text(text)
  local blocks = pandoc.read(text, "markdown").blocks
  if #blocks > 0 and blocks[1].content then return blocks[1].content end
  return pandoc.List({ pandoc.Str(text) })
end

-- Callouts: the title (the "title" attribute, else a first heading) becomes the callout's first
-- paragraph, a single strong text, where Quarto's callout header holds it. A callout without one
-- gets its kind's title in a page in another language than English, or when the page names it
-- (an English page's is otherwise the filter's own).
local function callout_title(div)
  local callout_kind
  for _, class in ipairs(div.classes) do
    local kind = class:match("^callout%-(%a+)$")
    if kind and callout_kinds[kind] and not callout_kind then callout_kind = kind end
  end
  if not callout_kind then return nil end
  local title
  if div.attributes.title then
    title = inlines_of_text(div.attributes.title)
    div.attributes.title = nil
  elseif div.content[1] and div.content[1].t == "Header" then
    title = div.content[1].content
    div.content:remove(1)
  end
  if not title and (not page_names.english_page or page_names.callout_given[callout_kind]) then
    title = name_of(page_names.callout, callout_kind)
  end
  if title then div.content:insert(1, pandoc.Para({ pandoc.Strong(title) })) end
  return div
end

-- Theorem-like divisions: "Theorem 1 (Name)" in a title span at the start of the first paragraph;
-- the name comes from a first heading or the "name" attribute.
local function theorem(div)
  local prefix = prefix_of(div.identifier)
  if not prefix or not theorem_classes[prefix] then return nil end
  local name
  if div.content[1] and div.content[1].t == "Header" then
    name = div.content[1].content
    div.content:remove(1)
  elseif div.attributes.name then
    name = inlines_of_text(div.attributes.name)
    div.attributes.name = nil
  end
  local number = register(div.identifier, nil, name and pandoc.utils.stringify(name) or "")
  local heading = name_of(page_names.title, prefix)
  heading:extend({ pandoc.Space(), pandoc.Str(number) })
  if name then
    heading:extend({ pandoc.Space(), pandoc.Str("(") })
    heading:extend(name)
    heading:insert(pandoc.Str(")"))
  end
  local title = pandoc.Span({ pandoc.Strong(heading) }, pandoc.Attr("", { "theorem-title" }))
  local first = div.content[1]
  if first and first.t == "Para" then
    first.content:insert(1, pandoc.Space())
    first.content:insert(1, title)
  else
    div.content:insert(1, pandoc.Para({ title }))
  end
  div.classes:insert(1, theorem_classes[prefix])
  return div
end

local float_classes = { "quarto-float", "quarto-figure", "quarto-figure-center" }

-- A division with a "fig-" or "tbl-" id is a figure or table of its own content, its caption the
-- last paragraph (or, for a table without one, the table's caption). Quarto writes it as a
-- figure element inside the division; the caption gets its number.
local function float_div(div)
  local prefix = prefix_of(div.identifier)
  if prefix ~= "fig" and prefix ~= "tbl" then return nil end
  local last = div.content[#div.content]
  if #div.content > 1 and last.t == "Para" then
    div.content:remove(#div.content)
    local number = register(div.identifier, nil, pandoc.utils.stringify(last.content))
    div.content:insert(1, pandoc.RawBlock("html", "<figure>"))
    div.content:extend({
      pandoc.RawBlock("html", "<figcaption>"),
      pandoc.Plain(caption_prefix(prefix, number, last.content)),
      pandoc.RawBlock("html", "</figcaption>"),
      pandoc.RawBlock("html", "</figure>"),
    })
  else
    local caption = last and last.t == "Table" and last.caption.long[1]
    local number = register(div.identifier, nil, caption and pandoc.utils.stringify(caption) or "")
    if caption and caption.content then
      caption.content = caption_prefix(prefix, number, caption.content)
    end
  end
  div.classes:extend(float_classes)
  return div
end

local function titled_div(div)
  return callout_title(div) or theorem(div)
end

-- Section numbers, as Quarto writes them with number-sections: a "number" attribute and a leading
-- "header-section-number" span. Numbers count from the page's shallowest numbered level.
local function number_sections(doc)
  local numbered = doc.meta["number-sections"] == true
  local headers = pandoc.List()
  doc:walk({ Header = function(h) headers:insert(h) end })
  local top
  for _, h in ipairs(headers) do
    if not h.classes:includes("unnumbered") and (not top or h.level < top) then top = h.level end
  end
  local counters = {}
  return doc:walk({
    Header = function(h)
      local number
      if numbered and not h.classes:includes("unnumbered") then
        counters[h.level] = (counters[h.level] or 0) + 1
        for level = h.level + 1, 9 do counters[level] = nil end
        local parts = {}
        for level = top, h.level do parts[#parts + 1] = tostring(counters[level] or 0) end
        number = table.concat(parts, ".")
        h.attributes.number = number
        h.content:insert(1, pandoc.Space())
        h.content:insert(1, pandoc.Span({ pandoc.Str(number) },
                                        pandoc.Attr("", { "header-section-number" })))
      end
      if is_label(h.identifier, "sec") then
        local title = pandoc.utils.stringify(number and { table.unpack(h.content, 3) } or h.content)
        register(h.identifier, number or "", title)
      end
      return h
    end,
  })
end

-- "$$ ... $$ {#eq-x}": the display formula becomes a span with the id and its number.
local function number_equations(inlines)
  local out, i = pandoc.List(), 1
  while i <= #inlines do
    local el = inlines[i]
    local j = i + 1
    if inlines[j] and inlines[j].t == "Space" then j = j + 1 end
    local label = inlines[j] and inlines[j].t == "Str" and inlines[j].text:match("^{#(eq%-[%w_%-]+)}$")
    if el.t == "Math" and el.mathtype == "DisplayMath" and label then
      local n = register(label)
      out:insert(pandoc.Span({ pandoc.Math("DisplayMath", el.text .. " \\qquad(" .. n .. ")") },
                             pandoc.Attr(label)))
      i = j + 1
    else
      out:insert(el)
      i = i + 1
    end
  end
  return out
end

-- A figure paragraph whose image carries a "fig-" id becomes a division with that id, as Quarto
-- writes figures; the caption gets its number and "fig-alt" becomes the image's text alternative.
local function figure(para)
  local img = #para.content == 1 and para.content[1]
  if not img or img.t ~= "Image" or not is_label(img.identifier, "fig") then return nil end
  local id = img.identifier
  img.identifier = ""
  local number = register(id, nil, pandoc.utils.stringify(img.caption))
  if img.attributes["fig-alt"] then
    img.attributes.alt = img.attributes["fig-alt"]
    img.attributes["fig-alt"] = nil
  elseif not img.attributes.alt then
    img.attributes.alt = pandoc.utils.stringify(img.caption)
  end
  img.caption = caption_prefix("fig", number, img.caption)
  if not img.title:match("^fig:") then img.title = "fig:" .. img.title end
  return pandoc.Div({ pandoc.Para({ img }) }, pandoc.Attr(id, float_classes))
end

-- A table whose caption ends in "{#tbl-x}" becomes a division with that id around the table,
-- its caption numbered.
local function table_float(tbl)
  local caption = tbl.caption.long
  local last = caption[#caption]
  if not last or not last.content or #last.content == 0 then return nil end
  local inlines = last.content
  local id = inlines[#inlines].t == "Str" and inlines[#inlines].text:match("^{#(tbl%-[%w_%-]+)}$")
  if not id then return nil end
  inlines:remove(#inlines)
  while #inlines > 0 and inlines[#inlines].t == "Space" do inlines:remove(#inlines) end
  local number = register(id, nil, pandoc.utils.stringify(inlines))
  last.content = caption_prefix("tbl", number, inlines)
  return pandoc.Div({ tbl }, pandoc.Attr(id, float_classes))
end

-- ---- the index of every page's labels, for the render pass

local index = {}

local function read_index(path)
  local f = io.open(path, "r")
  if not f then return end
  for line in f:lines() do
    local id, page, number, title = line:match("^([^\t]*)\t([^\t]*)\t([^\t]*)\t(.*)$")
    if id and not index[id] then index[id] = { page = page, number = number, title = title } end
  end
  f:close()
end

-- The address of `target` (a path from the output directory) seen from the page `from`.
local function relative(target, from)
  local from_dirs = {}
  for part in from:gmatch("[^/]+") do from_dirs[#from_dirs + 1] = part end
  from_dirs[#from_dirs] = nil
  local to = {}
  for part in target:gmatch("[^/]+") do to[#to + 1] = part end
  local common = 0
  while common < #from_dirs and common < #to - 1 and from_dirs[common + 1] == to[common + 1] do
    common = common + 1
  end
  local parts = {}
  for _ = common + 1, #from_dirs do parts[#parts + 1] = ".." end
  for i = common + 1, #to do parts[#parts + 1] = to[i] end
  return table.concat(parts, "/")
end

local this_page = os.getenv("VORB_XREF_PAGE") or ""

local function unresolved(id)
  io.stderr:write("WARNING: Unable to resolve crossref @" .. id .. "\n")
  return pandoc.Strong({ pandoc.Str("?@" .. id) })
end

local function resolve(cite)
  for _, c in ipairs(cite.citations) do
    if not kinds[prefix_of(c.id) or ""] then return nil end
  end
  local parts = pandoc.List()
  for _, c in ipairs(cite.citations) do
    local prefix = prefix_of(c.id)
    local target, href = labels[c.id], "#" .. c.id
    if not target and index[c.id] then
      target = index[c.id]
      if target.page ~= this_page then href = relative(target.page, this_page) .. "#" .. c.id end
    end
    if #parts > 0 then parts:insert(pandoc.Str(", ")) end
    if not target then
      parts:insert(unresolved(c.id))
    else
      local text
      if prefix == "sec" and target.number == "" then
        text = { pandoc.Str(target.title) }
      elseif c.mode == "SuppressAuthor" then
        text = { pandoc.Str(target.number) }
      else
        text = name_of(page_names.prefix, prefix)
        text:extend({ pandoc.Space(), pandoc.Str(target.number) })
      end
      parts:insert(pandoc.Link(text, href, "", pandoc.Attr("", { "quarto-xref" })))
    end
  end
  return parts
end

local function write_labels(path)
  local f = assert(io.open(path, "w"))
  for _, id in ipairs(order) do
    local l = labels[id]
    f:write(id, "\t", l.number, "\t", (l.title:gsub("[\t\n]", " ")), "\n")
  end
  f:close()
end

function Pandoc(doc)
  page_names = names_for(doc.meta)
  doc = doc:walk({ Div = titled_div })
  doc = number_sections(doc)
  doc = doc:walk({ Inlines = number_equations })
  -- One walk, so that figures of either form are numbered in document order.
  doc = doc:walk({ Para = figure, Table = table_float, Div = float_div })
  local collect = os.getenv("VORB_XREF_COLLECT")
  if collect then
    write_labels(collect)
    return doc
  end
  local index_path = os.getenv("VORB_XREF_INDEX")
  if index_path then read_index(index_path) end
  return doc:walk({ Cite = resolve })
end
