-- The software device's sprite benchmark scenes drawn the usual way, for a side-by-side count.
-- Arguments: scene (0 white nearest whole-pixel sprites, 1 tinted bilinear sprites at fractional
-- positions, 2 the tinted sprites rotated by 0.05 radians, 3 untextured circles of 32 triangles),
-- sprite count, frames. Prints "fps <frames a second>".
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

function love.run()
    scene = tonumber(arg[2]) or 1
    count = tonumber(arg[3]) or 5000
    frames = tonumber(arg[4]) or 100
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
