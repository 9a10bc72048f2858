-- Table reads and writes through keys held in variables (the same work as dynkeys.js).
local KEYS = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"}

local function run(keys, n)
  local counts = {}
  local weights = {}
  for i = 0, #keys - 1 do
    counts[keys[i + 1]] = 0
    weights[keys[i + 1]] = i + 1
  end
  local total = 0
  for r = 0, n - 1 do
    local k = keys[r % 8 + 1]
    local j = keys[(r * 5 + 3) % 8 + 1]
    counts[k] = (counts[k] + weights[j]) % 1009
    total = (total + counts[j] * weights[k]) % 1000003
  end
  for i = 0, #keys - 1 do
    total = (total + counts[keys[i + 1]]) % 1000003
  end
  return total
end

print(run(KEYS, 1000000))
