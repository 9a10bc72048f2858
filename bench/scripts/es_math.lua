-- Math functions in a loop: 2*10^6 rounds of floor, sqrt, abs, max, min, round, sin, hypot, pow
-- and random, as es_math.js does them (round is floor(x + 0.5), hypot the root of the squares).
local floor, sqrt, abs, max, min, sin, random = math.floor, math.sqrt, math.abs, math.max, math.min, math.sin, math.random
local function run()
  local s = 0.0
  for i = 0.0, 1999999.0 do
    local x = i * 0.37 - 1000
    s = s + floor(sqrt(abs(x)) * 10)
    s = s + max(i % 13, 6) - min(i % 11, 4)
    s = s + floor(x / 7 + 0.5)
    s = s + floor(sin(x) * 1000)
    local a = i % 100
    s = s + floor(sqrt(a * a + 0.25))
    s = s + (i % 9) ^ 2
    s = s + floor(random())
    s = (s % 1000003 + 1000003) % 1000003
  end
  return s
end

print(run())
