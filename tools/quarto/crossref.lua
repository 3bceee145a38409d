-- Cross-references the way the Quarto stand-in imitates them: numbered figures, tables, equations
-- and theorem-like divisions, and "@fig-x" citations turned into "quarto-xref" links that name the
-- target ("Figure 1"). Runs between vorb's pre and post filters, where Quarto's own filters run.

local kinds = {
  fig = "Figure", tbl = "Table", eq = "Equation", thm = "Theorem", lem = "Lemma",
  cor = "Corollary", prp = "Proposition", cnj = "Conjecture", def = "Definition",
  exm = "Example", exr = "Exercise", sol = "Solution", rem = "Remark", alg = "Algorithm",
  lst = "Listing", sec = "Section",
}
local counts, numbers = {}, {}

local function register(id)
  local prefix = id and id:match("^(%a+)%-")
  if not prefix or not kinds[prefix] or numbers[id] then return nil end
  counts[prefix] = (counts[prefix] or 0) + 1
  numbers[id] = counts[prefix]
  return counts[prefix]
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
      out:insert(pandoc.Span({pandoc.Math("DisplayMath", el.text .. " \\qquad(" .. n .. ")")},
                             pandoc.Attr(label)))
      i = j + 1
    else
      out:insert(el)
      i = i + 1
    end
  end
  return out
end

local function number_block(el)
  if el.identifier and el.identifier ~= "" then register(el.identifier) end
end

-- A figure paragraph whose image carries a "fig-" id becomes a division with that id, as Quarto
-- writes figures.
local function figure_div(para)
  local img = #para.content == 1 and para.content[1]
  if not img or img.t ~= "Image" or not img.identifier:match("^fig%-") then return nil end
  local id = img.identifier
  img.identifier = ""
  register(id)
  return pandoc.Div({pandoc.Para({img})}, pandoc.Attr(id, {"quarto-float"}))
end

local function resolve(cite)
  local parts = pandoc.List()
  for _, c in ipairs(cite.citations) do
    local n = numbers[c.id]
    if not n then return nil end
    local prefix = c.id:match("^(%a+)%-")
    if #parts > 0 then parts:insert(pandoc.Str(", ")) end
    parts:insert(pandoc.Link({pandoc.Str(kinds[prefix]), pandoc.Space(), pandoc.Str(tostring(n))},
                             "#" .. c.id, "", pandoc.Attr("", {"quarto-xref"})))
  end
  return parts
end

return {
  {Inlines = number_equations, Para = figure_div},
  {Image = number_block, Div = number_block, Header = number_block, Table = number_block},
  {Cite = resolve},
}
