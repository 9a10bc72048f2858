-- The twin of es_awaits.js on coroutines: an async function is a coroutine that yields at each
-- await and is resumed at once with the value (nothing awaited is pending), and an async
-- generator a coroutine that yields its values.
local function async(f)
  return function(...)
    local co = coroutine.create(f)
    local ok, v = coroutine.resume(co, ...)
    while coroutine.status(co) ~= "dead" do
      ok, v = coroutine.resume(co, v)
    end
    if not ok then error(v) end
    return v
  end
end

local function await(v)
  return coroutine.yield(v)
end

local leaf = async(function(x)
  return x + 1
end)

local middle = async(function(x)
  local t = await(leaf(x))
  t = t + await(x)
  return t
end)

local function numbers(n)
  return coroutine.wrap(function()
    for i = 0, n - 1 do
      coroutine.yield(i)
    end
  end)
end

local run = async(function(n)
  local total = 0
  for i = 0, n - 1 do
    total = (total + await(middle(i % 1000))) % 1000003
  end
  for v in numbers(n // 4) do
    total = (total + v) % 1000003
  end
  return total
end)

print(run(200000))
