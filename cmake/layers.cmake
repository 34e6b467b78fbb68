# One library per layer, and the table of which layer may use which.
#
# termdemo_layer(NAME DIR [USES LAYER...] [LINKS TARGET...] [PROGRAM FILE])
# builds the .cpp files of DIR (but the program's own FILE) into the library termdemo_NAME,
# linked to the libraries of the layers it USES and to LINKS. Headers are included by their
# path below DIR's parent ("core/numeric.hpp"), so the first part of every include names
# the layer it reaches into.

function(termdemo_layer name dir)
  cmake_parse_arguments(LAYER "" "PROGRAM" "USES;LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(LAYER_PROGRAM)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${LAYER_PROGRAM})
  endif()
  if(sources)
    get_filename_component(root ${CMAKE_CURRENT_SOURCE_DIR}/${dir} DIRECTORY)
    add_library(termdemo_${name} STATIC ${sources})
    target_include_directories(termdemo_${name} PUBLIC ${root})
    target_compile_options(termdemo_${name} PRIVATE ${TERMDEMO_WARNINGS})
    foreach(used IN LISTS LAYER_USES)
      if(TARGET termdemo_${used})
        target_link_libraries(termdemo_${name} PUBLIC termdemo_${used})
      endif()
    endforeach()
    target_link_libraries(termdemo_${name} PUBLIC ${LAYER_LINKS})
  endif()
  list(JOIN LAYER_USES " " uses)
  set_property(GLOBAL APPEND PROPERTY TERMDEMO_LAYERS "${name} ${dir} ${uses}")
endfunction()

# Writes the table for the layering check: one line a layer, "NAME DIR USED...".
function(termdemo_write_layers file)
  get_property(layers GLOBAL PROPERTY TERMDEMO_LAYERS)
  list(JOIN layers "\n" text)
  file(WRITE ${file} "${text}\n")
endfunction()
