# Draws the artwork again into a scratch folder and compares it with the committed files, so that
# the drawing program and icons/ cannot drift apart.
#   cmake -DDRAW=<ulmareth-draw-icon> -DICONS=<icons dir> -DOUT=<scratch dir> -P redraw_icons.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${DRAW} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the drawing program failed (${rc})")
endif()
foreach(name icon.ico icon.png)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${ICONS}/${name}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "icons/${name} is not what the drawing program draws; "
                        "build the draw-icons target and commit the result")
  endif()
endforeach()
