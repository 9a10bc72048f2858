-- String method chains: 2,000 lines of comma-separated words are trimmed, cased, split, sliced,
-- searched, joined and replaced through the string library, fifty times (the same work as
-- strchain.js; positions are counted from 0 as there).
local WORDS = {"alpha", "Bravo", "charlie", "DELTA", "echo", "Foxtrot", "golf", "hotel"}

local function line(i)
  return "  " .. WORDS[i % 8 + 1] .. "," .. WORDS[(i * 3) % 8 + 1] .. "," .. WORDS[(i * 5 + 1) % 8 + 1] .. "  "
end

local function split(s, sep)
  local out = {}
  for piece in string.gmatch(s, "[^" .. sep .. "]+") do out[#out + 1] = piece end
  return out
end

local function run(count, passes)
  local lines = {}
  for i = 0, count - 1 do lines[#lines + 1] = line(i) end
  local total = 0
  for p = 0, passes - 1 do
    for i = 1, #lines do
      local fields = split(string.lower(string.match(lines[i], "^%s*(.-)%s*$")), ",")
      local head = string.upper(string.sub(fields[1], 1, 3))
      local joined = table.concat(fields, "-")
      local swapped = string.gsub(joined, "%-", "+", 1) .. "+" .. string.lower(head)
      local found = string.find(joined, "o", 1, true)
      local last = string.match(swapped, ".*()%+")
      local score = #joined + (found and found - 1 or -1) + string.byte(head, 2) + (last and last - 1 or -1)
      if string.sub(fields[3], 1, 1) == "e" then score = score + 1 end
      local tail = string.lower(head)
      if string.sub(swapped, -#tail) == tail then score = score + 2 end
      total = (total + score * (p + 1)) % 1000003
    end
  end
  return total
end

print(run(2000, 50))
