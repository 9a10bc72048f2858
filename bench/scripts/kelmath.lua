-- The same work as kelmath.js on Lua's math library, with the built-ins' snaps written out:
-- trigonometric results within the epsilon give 0, vector parts drop a fraction within 0.0001.
local sqrt, abs, floor, ceil, log, sin, cos, atan, fmod, modf = math.sqrt, math.abs, math.floor, math.ceil,
  math.log, math.sin, math.cos, math.atan, math.fmod, math.modf
local max, min, random = math.max, math.min, math.random
local PI, DEG, RAD = 3.141592653589793, 0.017453292519943295, 57.29577951308232
local EPS = 0.00001

local function snap(r) if r <= EPS and r >= -EPS then return 0.0 end return r end
local function dsin(x) return snap(sin(x * DEG)) end
local function dcos(x) return snap(cos(x * DEG)) end
local function arctan2(y, x) return snap(atan(y, x)) end
local function point_direction(x1, y1, x2, y2)
  local r = -atan(y2 - y1, x2 - x1)
  return fmod(fmod(r, 2 * PI) + 2 * PI, 2 * PI) * RAD
end
local function point_distance(x1, y1, x2, y2)
  local dx, dy = x2 - x1, y2 - y1
  return sqrt(dx * dx + dy * dy)
end
local function snap_fraction(r)
  local whole, fraction = modf(r)
  if abs(fraction) <= 0.0001 then return whole end
  return r
end
local function lengthdir_x(len, dir) return snap_fraction(len * cos(dir * DEG)) end
local function lengthdir_y(len, dir) return snap_fraction(-(len * sin(dir * DEG))) end
local function angle_difference(a, b)
  local d = fmod(fmod(a * DEG - b * DEG + PI, 2 * PI) + 2 * PI, 2 * PI) - PI
  return d * RAD
end
local function lerp(a, b, t) return a * (1 - t) + b * t end
local function clamp(v, lo, hi)
  local t = v
  if lo > v then t = lo end
  if hi < t then return hi end
  return t
end
local function sign(x) if x > 0 then return 1 elseif x < 0 then return -1 end return 0 end
-- Ties to even, as the built-in rounds.
local function round(x)
  local r = floor(x + 0.5)
  if r - x == 0.5 and r % 2 ~= 0 then r = r - 1 end
  return r
end

local function run(count)
  local total = 0.0
  for i = 0, count - 1 do
    local x = (i % 1000) * 0.37 - 150
    local y = (i % 777) * 0.53 - 200
    total = total + floor(sqrt(abs(x)) * 100) + floor((abs(y) + 1) ^ 0.5 * 10) + floor(log(abs(y) + 1) * 100)
    total = total + floor(dsin(x) * 1000) + floor(dcos(y) * 1000) + floor(arctan2(y, x) * 100)
    total = total + floor(point_direction(0, 0, x, y)) + floor(point_distance(x, 0, 0, y))
    total = total + floor(lengthdir_x(100, x)) + floor(lengthdir_y(100, y))
    total = total + floor(angle_difference(x, y)) + floor(lerp(x, y, 0.25))
    total = total + clamp(floor(x), -50, 50) + ceil(y) + sign(x) + round(x * 0.1)
    total = total + floor(max(x, y, 0)) + floor(min(x, y, 0))
    total = total + (random(0, 9) <= 9 and 1 or 0) + (random() >= 0 and 1 or 0)
    total = fmod(total, 1000003)
  end
  return total
end

print(run(300000))
