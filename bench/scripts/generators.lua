-- A coroutine hands out a million numbers, one per resume, and a loop sums them.

local function numbers(n)
  return coroutine.create(function()
    for i = 0, n - 1 do coroutine.yield(i) end
  end)
end

local function sum(n)
  local total = 0
  local co = numbers(n)
  while true do
    local _, value = coroutine.resume(co)
    if coroutine.status(co) == "dead" then break end
    total = total + value
  end
  return total
end

print(sum(1000000))
