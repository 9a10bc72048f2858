# The render core's sources, added to korvel_framework (made here when nothing declared it).
file(GLOB KORVEL_FRAMEWORK_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/framework/*/*.cpp)
if(NOT TARGET korvel_framework)
  add_library(korvel_framework STATIC)
  target_include_directories(korvel_framework PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(korvel_framework PRIVATE korvel_warnings)
endif()
target_sources(korvel_framework PRIVATE ${KORVEL_FRAMEWORK_SOURCES})
target_link_libraries(korvel_framework PUBLIC korvel_base korvel_webgpu)
