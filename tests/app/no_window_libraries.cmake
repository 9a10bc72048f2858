# A run that opens no window nor font file must not load SDL (nor, through it, the display and
# sound libraries), Xlib or FreeType: the dynamic loader's own trace lists every library that the
# run maps. Called with -DKORVEL=<path>.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_DEBUG=files
                        ${KORVEL} --nowad --noloop --norendering --noaudio
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE trace)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "korvel exited with ${code}\nstdout: ${out}\nstderr: ${trace}")
endif()
if(NOT trace MATCHES "file=libc\\.so\\.6")
  message(FATAL_ERROR "no loader trace to check: LD_DEBUG gave nothing\n${trace}")
endif()
foreach(library libSDL2 libpulse libasound libwayland libX11 libfreetype)
  if(trace MATCHES "file=${library}")
    message(FATAL_ERROR "a run without a window or font loaded ${library}")
  endif()
endforeach()
