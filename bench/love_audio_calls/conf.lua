-- The audio calls benchmark's twin: no window, audio only.
function love.conf(t)
    t.window = false
    t.modules.window = false
    t.modules.graphics = false
    t.modules.joystick = false
    t.modules.physics = false
end
