-- bench/shader_fill's shaders in GLSL, drawn the usual way for a side-by-side count: each frame
-- draws a full-screen rectangle `passes` times with the shader, alpha-blended. Arguments: shader
-- ("gradient" or "texture"), passes, frames. Prints "fps <frames a second>".
local gradient = [[
extern float time;
vec4 effect(vec4 colour, Image tex, vec2 tc, vec2 sc) {
    vec2 p = sc / vec2(1280.0, 720.0);
    float b = fract(p.x * 3.0 + p.y * 2.0 + time);
    float s = b * b * (3.0 - 2.0 * b);
    return vec4(p.x, p.y, s, 1.0);
}
]]

local textured = [[
extern float time;
vec4 effect(vec4 colour, Image tex, vec2 tc, vec2 sc) {
    vec2 p = tc;
    vec2 w = vec2(sin(p.y * 40.0 + time), cos(p.x * 40.0 + time)) * 0.01;
    vec4 c = Texel(tex, p * 4.0 + w);
    return vec4(c.rgb * (0.75 + 0.25 * sin(time + p.x * 6.0)), 1.0);
}
]]

-- The picture bench/shader_fill samples: colour ramps and rings, 256x256, repeated.
local function picture()
    local data = love.image.newImageData(256, 256)
    for y = 0, 255 do
        for x = 0, 255 do
            local ring = math.floor(128 + 127 * math.sin(math.sqrt((x - 128) ^ 2 + (y - 128) ^ 2) / 8))
            data:setPixel(x, y, x / 255, y / 255, ring / 255, 1)
        end
    end
    local image = love.graphics.newImage(data)
    image:setFilter("linear", "linear")
    image:setWrap("repeat", "repeat")
    return image
end

function love.run()
    local which = arg[2] or "gradient"
    local passes = tonumber(arg[3]) or 1
    local frames = tonumber(arg[4]) or 100
    local shader = love.graphics.newShader(which == "texture" and textured or gradient)
    local image = picture()
    local sx, sy = 1280 / 256, 720 / 256
    local start
    for frame = 0, frames do
        if frame == 2 then start = love.timer.getTime() end  -- the first frames warm up
        love.event.pump()
        love.graphics.clear(0, 0, 0, 1)
        love.graphics.setShader(shader)
        shader:send("time", frame * 0.01)
        for _ = 1, passes do
            love.graphics.draw(image, 0, 0, 0, sx, sy)
        end
        love.graphics.setShader()
        love.graphics.present()
    end
    print(string.format("fps %.3f", (frames - 1) / (love.timer.getTime() - start)))
    io.stdout:flush()
    return function() return 0 end
end
