-- The twin of es_proxies.js on metatables: an empty table whose __index and __newindex functions
-- forward to the target, and one whose __index and __newindex are the target itself.
local target = {x = 0, y = 1}
local traced = setmetatable({}, {
  __index = function(_, k) return target[k] end,
  __newindex = function(_, k, v) target[k] = v end,
})
local bareTarget = {x = 0}
local bare = setmetatable({}, {__index = bareTarget, __newindex = bareTarget})
local total = 0
for i = 0, 300000 - 1 do
  traced.x = i % 1000
  total = (total + traced.x + traced.y) % 1000003
  bare.x = total
  total = (total + bare.x) % 1000003
end
print(total)
