-- The same work as kelstrings.js on Lua's string library: the text is ASCII, so byte positions
-- are character positions; plain finds stand in for the built-ins' searches.
local WORDS = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"}

local function make(count)
  local parts = {}
  for i = 0, count - 1 do parts[#parts + 1] = WORDS[(i * 5) % 8 + 1] end
  return table.concat(parts, " ")
end

local function split(text, delimiter)
  local pieces, from = {}, 1
  while true do
    local at = string.find(text, delimiter, from, true)
    if not at then break end
    pieces[#pieces + 1] = string.sub(text, from, at - 1)
    from = at + #delimiter
  end
  pieces[#pieces + 1] = string.sub(text, from)
  return pieces
end

-- Overlapping occurrences, as string_count counts them.
local function count(needle, text)
  local n, from = 0, 1
  while true do
    local at = string.find(text, needle, from, true)
    if not at then return n end
    n = n + 1
    from = at + 1
  end
end

local function run(wordCount, passes)
  local text = make(wordCount)
  local total = 0
  for p = 0, passes - 1 do
    local words = split(text, " ")
    total = (total + #words) % 1000003
    total = (total + #table.concat(words, ",")) % 1000003
    total = (total + count("eta", text)) % 1000003
    for i = 0, 199 do
      total = (total + (string.find(text, WORDS[i % 8 + 1], (i * 97) % 1000 + 1, true) or 0)) % 1000003
    end
    for i = 0, 1999 do
      local start = (i * 31) % 5000 + 1
      local piece = string.sub(text, start, start + 11)
      total = (total + #piece + string.byte(piece, 1)) % 1000003
      total = (total + string.byte(string.sub(text, start + 3, start + 3))) % 1000003
    end
    local replaced = string.gsub(text, "eta", "ETA")
    total = (total + count("ETA", replaced)) % 1000003
    total = (total + (string.find(string.upper(text), "GAMMA", 1, true) or 0)) % 1000003
    total = (total + #string.rep("ab", 1000 + p)) % 1000003
    for i = 0, 199 do
      local f = string.format("%9.2f", i * 1.25)
      total = (total + #f + string.byte(string.sub(f, 8, 8))) % 1000003
    end
  end
  return total
end

print(run(4000, 200))
