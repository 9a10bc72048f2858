-- bench/room drawn the usual way: the same pictures, four tile layers of 60 x 34 cells of 32 x 32
-- tiles in a SpriteBatch each (the lowest full, the others every other cell), 2,000 animated balls
-- drawn by quads moving as the benchmark game moves them, and a 1280 x 720 view panning one pixel
-- a frame over the 1920 x 1088 room. Arguments: the bench/room folder, frames. Prints
-- "fps <frames a second>" over the frames after 10 to warm up.
local function loadImageData(folder, name)
    local file = assert(io.open(folder .. "/" .. name, "rb"))
    local bytes = file:read("*a")
    file:close()
    return love.image.newImageData(love.filesystem.newFileData(bytes, name))
end

function love.run()
    local folder = arg[2]
    local frames = tonumber(arg[3]) or 600
    local tiles = love.graphics.newImage(loadImageData(folder, "tiles.png"))
    tiles:setFilter("nearest", "nearest")
    local strip = love.image.newImageData(128, 32)
    for f = 0, 3 do strip:paste(loadImageData(folder, "ball_" .. f .. ".png"), 32 * f, 0, 0, 0, 32, 32) end
    local balls = love.graphics.newImage(strip)
    balls:setFilter("nearest", "nearest")

    local tileQuads, ballQuads = {}, {}
    for t = 0, 15 do tileQuads[t] = love.graphics.newQuad((t % 8) * 32, math.floor(t / 8) * 32, 32, 32, 256, 64) end
    for f = 0, 3 do ballQuads[f] = love.graphics.newQuad(32 * f, 0, 32, 32, 128, 32) end
    local layers = {}
    for l = 0, 3 do
        local batch = love.graphics.newSpriteBatch(tiles, 60 * 34, "static")
        for y = 0, 33 do
            for x = 0, 59 do
                if l == 0 or (x + y + l) % 2 == 0 then batch:add(tileQuads[1 + (x * 7 + y * 3 + l) % 15], x * 32, y * 32) end
            end
        end
        layers[l] = batch
    end

    local seed = 7
    local function nextRandom()
        seed = (seed * 16807) % 2147483647
        return seed / 2147483647
    end
    local xs, ys, dxs, dys, images = {}, {}, {}, {}, {}
    for i = 1, 2000 do
        xs[i], ys[i] = 16 + nextRandom() * 1888, 16 + nextRandom() * 1056
        dxs[i], dys[i] = nextRandom() * 2 - 1, nextRandom() * 2 - 1
        images[i] = (i - 1) % 4
    end

    local cameraX, start = 640, nil
    for frame = 1, frames + 10 do
        if frame == 11 then start = love.timer.getTime() end
        love.event.pump()
        cameraX = cameraX + 1
        for i = 1, 2000 do
            xs[i], ys[i] = xs[i] + dxs[i], ys[i] + dys[i]
            images[i] = (images[i] + 0.25) % 4
        end
        local viewX = math.max(0, math.min(1920 - 1280, cameraX - 640))
        love.graphics.origin()
        love.graphics.clear(0, 0, 0, 1)
        love.graphics.translate(-viewX, -(1088 - 720) / 2)
        for l = 0, 3 do love.graphics.draw(layers[l]) end
        for i = 1, 2000 do love.graphics.draw(balls, ballQuads[math.floor(images[i])], xs[i], ys[i], 0, 1, 1, 16, 16) end
        love.graphics.present()
    end
    print(string.format("fps %.3f", frames / (love.timer.getTime() - start)))
    io.stdout:flush()
    return function() return 0 end
end
