# glimora_layer(NAME [LINKS targets...] [PRIVATE_LINKS targets...] [EXCLUDE files...])
# The static library glimora_NAME of every .h/.cpp in the calling folder.
# LINKS are the layers below (and libraries) its headers need; PRIVATE_LINKS
# only its sources.
function(glimora_layer name)
  cmake_parse_arguments(L "" "" "LINKS;PRIVATE_LINKS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(x IN LISTS L_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  add_library(glimora_${name} STATIC ${sources})
  # The moc step reruns only for headers it has seen before: when the glob
  # finds a new one, its stamp goes so that the next build runs it again.
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/glimora_${name}_sources.txt)
  if(EXISTS ${list_file})
    file(READ ${list_file} old_sources)
    if(NOT old_sources STREQUAL "${sources}")
      file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/glimora_${name}_autogen/timestamp)
    endif()
  endif()
  file(WRITE ${list_file} "${sources}")
  target_include_directories(glimora_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(glimora_${name} PUBLIC ${L_LINKS} PRIVATE ${L_PRIVATE_LINKS})
endfunction()
