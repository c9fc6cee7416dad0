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
  target_include_directories(glimora_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(glimora_${name} PUBLIC ${L_LINKS} PRIVATE ${L_PRIVATE_LINKS})
endfunction()
