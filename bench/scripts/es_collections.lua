-- Tables as a map and a set, with their sizes counted by hand (the same work as es_collections.js).
local NAMES = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta",
               "iota", "kappa", "lambda", "mu", "nu", "xi", "omicron", "pi"}

local function each(t, f)
  for k, v in pairs(t) do f(v, k) end
end

local function run(names, n)
  local total = 0
  local counts, countSize = {}, 0
  local seen, seenSize = {}, 0
  for r = 0, n - 1 do
    local key = (r * 7919) % 4096
    local old = counts[key]
    if old == nil then
      counts[key] = 1
      countSize = countSize + 1
    else
      counts[key] = old + 1
    end
    if r % 3 == 0 then
      local d = (r * 31) % 4096
      if counts[d] ~= nil then
        counts[d] = nil
        countSize = countSize - 1
      end
    end
    local name = names[r % 16 + 1]
    if not seen[name] then
      seen[name] = true
      seenSize = seenSize + 1
    end
    if seen[names[(r * 5) % 16 + 1]] then total = (total + 1) % 1000003 end
  end
  for pass = 0, 39 do
    for k, v in pairs(counts) do total = (total + k * v) % 1000003 end
    each(counts, function(v) total = (total + v) % 1000003 end)
    for name in pairs(seen) do
      if counts[name] ~= nil then total = total + 1 end
    end
  end
  return (total + countSize + seenSize) % 1000003
end

print(run(NAMES, 1000000))
