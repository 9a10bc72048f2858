-- Method calls through a class: small bodies, so the call itself dominates.
local Counter = {}
Counter.__index = Counter

function Counter.new(step)
  return setmetatable({ n = 0, step = step }, Counter)
end

function Counter:add(k)
  self.n = (self.n + k * self.step) % 1000003
  return self
end

function Counter:value()
  return self.n
end

local Accumulator = {}
Accumulator.__index = Accumulator

function Accumulator.new()
  return setmetatable({ total = 0 }, Accumulator)
end

function Accumulator:take(counter)
  self.total = (self.total + counter:value()) % 1000033
end

local function run(n)
  local c1 = Counter.new(3)
  local c2 = Counter.new(7)
  local acc = Accumulator.new()
  for i = 0, n - 1 do
    c1:add(i)
    c2:add(i):add(1)
    acc:take(c1)
    acc:take(c2)
  end
  return acc.total + c1:value() + c2:value()
end

print(run(1000000))
