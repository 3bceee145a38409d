-- Hands the document to the filter command of the vorb program, which must be on PATH.
function Pandoc(doc)
  return pandoc.utils.run_json_filter(doc, "vorb", {"filter", "post", FORMAT})
end
