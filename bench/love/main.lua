-- The software device's sprite benchmark scenes drawn the usual way, for a side-by-side count.
-- Arguments: scene (0 white nearest whole-pixel sprites, 1 tinted bilinear sprites at fractional
-- positions, 2 the tinted sprites rotated by 0.05 radians, 3 untextured circles of 32 triangles),
-- sprite count, frames. Scenes 4 to 8 are bench/primitives' scenes: an empty frame, then filled
-- circles, filled rectangles, lines and outlined circles in random colours with alpha. Prints
-- "fps <frames a second>".
local scene, count, frames

local function spriteImage(filter)
    local data = love.image.newImageData(32, 32)
    for y = 0, 31 do
        for x = 0, 31 do
            local d = math.sqrt((x - 15.5) ^ 2 + (y - 15.5) ^ 2) / 16
            local a = math.max(0, math.min(1, (1 - d) * 3))
            data:setPixel(x, y, (x * 8 % 256) / 255, (y * 8 % 256) / 255, 200 / 255, math.floor(255 * a) / 255)
        end
    end
    local image = love.graphics.newImage(data)
    image:setFilter(filter, filter)
    return image
end

-- Scenes 4 to 8: shapes centred on moving points, 24 segments to a circle as the render core's
-- default circle precision.
local function primitives()
    local w, h = 1280, 720
    local random = love.math.newRandomGenerator(7)
    local shapes = {}
    for i = 1, count do
        shapes[i] = {x = random:random() * w, y = random:random() * h, dx = random:random() * 6 - 3,
                     dy = random:random() * 6 - 3, angle = random:random() * 2 * math.pi, r = random:random(),
                     g = random:random(), b = random:random(), a = 0.25 + 0.75 * random:random()}
    end
    love.graphics.setLineWidth(1)
    love.graphics.setLineStyle("rough")
    local start
    for frame = 0, frames do
        if frame == 1 then start = love.timer.getTime() end
        love.event.pump()
        love.graphics.clear(0.1, 0.1, 0.2, 1)
        if scene ~= 4 then
            for i = 1, count do
                local s = shapes[i]
                s.x, s.y = s.x + s.dx, s.y + s.dy
                if s.x < 0 or s.x > w then s.dx = -s.dx end
                if s.y < 0 or s.y > h then s.dy = -s.dy end
                love.graphics.setColor(s.r, s.g, s.b, s.a)
                if scene == 5 then
                    love.graphics.circle("fill", s.x, s.y, 16, 24)
                elseif scene == 6 then
                    love.graphics.rectangle("fill", s.x - 16, s.y - 16, 32, 32)
                elseif scene == 7 then
                    love.graphics.line(s.x, s.y, s.x + 64 * math.cos(s.angle), s.y + 64 * math.sin(s.angle))
                else
                    love.graphics.circle("line", s.x, s.y, 16, 24)
                end
            end
        end
        love.graphics.present()
    end
    return frames / (love.timer.getTime() - start)
end

function love.run()
    scene = tonumber(arg[2]) or 1
    count = tonumber(arg[3]) or 5000
    frames = tonumber(arg[4]) or 100
    if scene >= 4 then
        print(string.format("fps %.3f", primitives()))
        io.stdout:flush()
        return function() return 0 end
    end
    local image = spriteImage(scene == 0 and "nearest" or "linear")
    local w, h = 1280 - 32, 720 - 32
    local random = love.math.newRandomGenerator(7)
    local xs, ys, dxs, dys = {}, {}, {}, {}
    for i = 1, count do
        xs[i], ys[i] = random:random() * w, random:random() * h
        dxs[i], dys[i] = random:random() * 6 - 3, random:random() * 6 - 3
    end
    local turn = scene == 2 and 0.05 or 0
    local start
    for frame = 0, frames do
        if frame == 1 then start = love.timer.getTime() end  -- the first frame warms up
        love.event.pump()
        love.graphics.clear(0.1, 0.1, 0.2, 1)
        if scene == 0 then love.graphics.setColor(1, 1, 1, 1) else love.graphics.setColor(1, 1, 224 / 255, 192 / 255) end
        for i = 1, count do
            local x, y = xs[i] + dxs[i], ys[i] + dys[i]
            if x < 0 or x > w then dxs[i] = -dxs[i] end
            if y < 0 or y > h then dys[i] = -dys[i] end
            xs[i], ys[i] = x, y
            if scene == 0 then
                love.graphics.draw(image, math.floor(x), math.floor(y))
            elseif scene == 3 then
                love.graphics.setColor(((i * 37) % 256) / 255, ((i * 91) % 256) / 255, ((i * 13) % 256) / 255, 0.75)
                love.graphics.circle("fill", x + 16, y + 16, 16, 32)
            else
                love.graphics.draw(image, x + 16, y + 16, turn, 1, 1, 16, 16)
            end
        end
        love.graphics.present()
    end
    local elapsed = love.timer.getTime() - start
    print(string.format("fps %.3f", frames / elapsed))
    io.stdout:flush()
    return function() return 0 end
end
