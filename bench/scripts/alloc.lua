-- Allocation churn: many small short-lived objects, with a ring of survivors the collector must keep.
local function run(n)
  local ring = {}
  for k = 1, 64 do
    ring[k] = false
  end
  local sum = 0
  for i = 0, n - 1 do
    local o = { id = i, pair = { a = i % 13, b = i % 17 }, tags = { i % 3, i % 5 } }
    local slot = i % 64 + 1
    local old = ring[slot]
    if old then
      sum = (sum + old.pair.a + old.tags[2]) % 1000003
    end
    if i % 7 == 0 then
      ring[slot] = o
    end
    sum = (sum + o.pair.b + o.tags[1]) % 1000003
  end
  return sum
end

print(run(1000000))
