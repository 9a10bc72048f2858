-- Promises made by hand, with handlers run at once as korvel runs them (the same work as
-- es_promises.js): then-chains on settled and pending promises, and an all over a few values.
local M = 1000003

local Promise = {}
Promise.__index = Promise

local function pending() return setmetatable({ state = 0, reactions = {} }, Promise) end

local function settle(p, state, value)
  if p.state ~= 0 then return end
  local reactions = p.reactions
  p.state, p.value, p.reactions = state, value, nil
  for i = 1, #reactions do reactions[i](state, value) end
end

local function onSettle(p, f)
  if p.state == 0 then
    local rs = p.reactions
    rs[#rs + 1] = f
  else
    f(p.state, p.value)
  end
end

local function resolvePromise(p, v)
  if getmetatable(v) == Promise then
    onSettle(v, function(s, x) if s == 1 then resolvePromise(p, x) else settle(p, 2, x) end end)
  else
    settle(p, 1, v)
  end
end

local function resolved(v)
  if getmetatable(v) == Promise then return v end
  local p = pending()
  resolvePromise(p, v)
  return p
end

function Promise:andThen(onFulfilled, onRejected)
  local derived = pending()
  onSettle(self, function(s, x)
    local h = s == 1 and onFulfilled or onRejected
    if not h then
      if s == 1 then resolvePromise(derived, x) else settle(derived, 2, x) end
      return
    end
    local ok, result = pcall(h, x)
    if ok then resolvePromise(derived, result) else settle(derived, 2, result) end
  end)
  return derived
end

local function all(values)
  local result = pending()
  local out, remaining = {}, #values
  for i = 1, #values do
    resolved(values[i]):andThen(function(v)
      out[i] = v
      remaining = remaining - 1
      if remaining == 0 then resolvePromise(result, out) end
    end, function(r) settle(result, 2, r) end)
  end
  return result
end

local function step(v) return (v * 31 + 7) % M end
local function fail() return 0 end

local function run(n)
  local total = 0
  local add = function(v) total = (total + v) % M end
  for r = 0, n - 1 do
    local p = resolved(r)
    for _ = 1, 8 do p = p:andThen(step) end
    p:andThen(add)

    local q = pending()
    q:andThen(step):andThen(step):andThen(add)
    q:andThen(add, fail)
    resolvePromise(q, r)

    if r % 16 == 0 then
      all({ resolved(r), r + 1, q }):andThen(function(v) add(v[1] + v[2] + v[3]) end)
    end
  end
  local last = resolved(0)
  for _ = 1, 32 do last = last:andThen(step) end
  last:andThen(function() print(total) end)
end

run(100000)
