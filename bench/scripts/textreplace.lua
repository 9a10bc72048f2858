-- A global replace and a split over 1 MB of comma-separated words, five times (the same work as
-- textreplace.js): gsub rewrites every "o(r)d", the split cuts at every comma.
local WORDS = {"word", "sword", "order", "bird", "cord", "lord", "road", "ford"}

local function make(size)
  local chunk = ""
  for i = 0, 127 do
    chunk = chunk .. WORDS[(i * 3) % 8 + 1] .. ","
  end
  local s = chunk
  while #s < size do
    s = s .. s
  end
  return s
end

local function split(s)
  local pieces = {}
  local start = 1
  while true do
    local i = string.find(s, ",", start, true)
    if not i then
      pieces[#pieces + 1] = string.sub(s, start)
      return pieces
    end
    pieces[#pieces + 1] = string.sub(s, start, i - 1)
    start = i + 1
  end
end

local function run(size, passes)
  local s = make(size)
  local total = 0
  for p = 0, passes - 1 do
    local replaced = string.gsub(s, "o(r)d", "<%1>")
    total = (total + #replaced) % 1000003
    local pieces = split(replaced)
    total = (total + #pieces + #pieces[(p * 7919) % #pieces + 1]) % 1000003
  end
  return total
end

print(run(1 << 20, 5))
