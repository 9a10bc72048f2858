-- Reads of missing elements: every other element of a short table is absent, and each pass reads
-- beyond its end (the same work as holes.js; Lua has no holes, a missing element reads nil).
local function run(passes)
  local a = {}
  for i = 0, 62, 2 do
    a[i + 1] = i
  end
  local found = 0
  local missing = 0
  for p = 0, passes - 1 do
    for i = 0, 95 do
      local v = a[i + 1]
      if v == nil then
        missing = missing + 1
      else
        found = (found + v) % 1000003
      end
    end
  end
  return found + missing
end

print(run(40000))
