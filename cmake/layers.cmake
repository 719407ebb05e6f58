# The include check of the layers (cmake/check_layers.cmake), run by the build
# whenever a source file changes, before any library of ours is compiled: an
# include that runs up a layer fails the build, naming the file.
file(GLOB_RECURSE quorvane_layer_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/main.cpp
  ${PROJECT_SOURCE_DIR}/base/*.[ch]pp ${PROJECT_SOURCE_DIR}/base/*.inc
  ${PROJECT_SOURCE_DIR}/fix/*.[ch]pp ${PROJECT_SOURCE_DIR}/fix/*.inc
  ${PROJECT_SOURCE_DIR}/clientfix/*.[ch]pp ${PROJECT_SOURCE_DIR}/clientfix/*.inc
  ${PROJECT_SOURCE_DIR}/tasks/*.[ch]pp
  ${PROJECT_SOURCE_DIR}/server/*.[ch]pp
  ${PROJECT_SOURCE_DIR}/control/*.[ch]pp
  ${PROJECT_SOURCE_DIR}/tools/*.[ch]pp
  ${PROJECT_SOURCE_DIR}/tests/*.[ch]pp)
set(quorvane_layer_stamp ${PROJECT_BINARY_DIR}/include_layers.stamp)
add_custom_command(
  OUTPUT ${quorvane_layer_stamp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSTAMP=${quorvane_layer_stamp}
          -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  DEPENDS ${quorvane_layer_sources} ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  COMMENT "Checking the include directions of the layers"
  VERBATIM)
add_custom_target(quorvane_layers ALL DEPENDS ${quorvane_layer_stamp})
foreach(lib quorvane_base quorvane_fix clientfix quorvane_tasks quorvane_server quorvane_control)
  add_dependencies(${lib} quorvane_layers)
endforeach()
