-- bench/audio_calls on love.audio (OpenAL Soft, its null back-end when ALSOFT_DRIVERS=null): a
-- half-second 16-bit mono sine; each frame 10,000 Source:setPosition calls on one source, then
-- 1,000 Source:play and Source:stop pairs over 128 sources. After 10 frames to warm up, 100 frames
-- are timed; prints "emitter_position_ns" a call and "play_stop_ns" a pair.
function love.run()
    local data = love.sound.newSoundData(24000, 48000, 16, 1)
    for i = 0, 23999 do data:setSample(i, math.floor(8000 * math.sin(i * 0.0575)) / 32768) end
    local emitter = love.audio.newSource(data, "static")
    local voices = {}
    for v = 1, 128 do voices[v] = emitter:clone() end
    local getTime = love.timer.getTime
    local positionTime, playStopTime = 0, 0
    for frame = 1, 110 do
        local t0 = getTime()
        for i = 0, 9999 do emitter:setPosition(i, 0, 0) end
        local t1 = getTime()
        for i = 0, 999 do
            local source = voices[i % 128 + 1]
            source:play()
            source:stop()
        end
        local t2 = getTime()
        if frame > 10 then
            positionTime = positionTime + (t1 - t0)
            playStopTime = playStopTime + (t2 - t1)
        end
    end
    print(string.format("emitter_position_ns %.3f", positionTime * 1e9 / (100 * 10000)))
    print(string.format("play_stop_ns %.3f", playStopTime * 1e9 / (100 * 1000)))
    return function() return 0 end
end
