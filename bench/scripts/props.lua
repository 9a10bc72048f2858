-- Property reads and writes on a few objects of the same shape.
local function makePoint(x, y, z)
  return { x = x, y = y, z = z, hits = 0 }
end

local function run(n)
  local a = makePoint(1, 2, 3)
  local b = makePoint(4, 5, 6)
  local c = makePoint(7, 8, 9)
  for i = 0, n - 1 do
    a.x = (a.x + b.y) % 1009
    b.y = (b.y + c.z + i) % 1013
    c.z = (c.z + a.x) % 1019
    a.hits = a.hits + 1
    b.z = a.y + c.x
  end
  return a.x + b.y + c.z + a.hits + b.z
end

print(run(2000000))
