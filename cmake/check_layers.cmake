# Fails when a source file includes a header of a layer it may not use: one
# above its own (fix/ including server/), or one beside it that is kept apart
# (clientfix/ including fix/, one tool including another). Run by the build
# (cmake/layers.cmake) as
#   cmake -DSOURCE_DIR=<top of the tree> [-DSTAMP=<file to touch>] -P cmake/check_layers.cmake
# Only includes that name one of our folders count ("fix/framer.hpp",
# <server/net.hpp>); a bare name is a header beside the file or the generated
# version header, and "../" is refused, so that every include says its folder.

# Each folder and the folders of ours it may include besides its own. Tests,
# benchmarks and fuzz targets stand above everything, except the end-to-end
# folders, which judge the server from outside, through clientfix/ alone.
set(may_include_base "")
set(may_include_fix "base")
set(may_include_clientfix "base")
set(may_include_tasks "fix;base")
set(may_include_server "tasks;fix;base")
set(may_include_control "server;tasks;fix;base")
set(may_include_main "control;server;tasks;fix;base")
set(may_include_tools "clientfix;tasks;fix;base")
set(may_include_outside "clientfix;base")
set(ours base fix clientfix tasks server control tools)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: SOURCE_DIR is not set")
endif()

set(files main.cpp)
foreach(folder base fix clientfix tasks server control tools tests)
  file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.cpp"
    "${SOURCE_DIR}/${folder}/*.hpp" "${SOURCE_DIR}/${folder}/*.inc")
  list(APPEND files ${found})
endforeach()

set(faults "")
set(checked 0)
foreach(file IN LISTS files)
  # The layer of the file, and its own folder, which it may always include.
  if(file STREQUAL "main.cpp")
    set(layer main)
    set(own "")
  elseif(file MATCHES "^(base|fix|clientfix|tasks|server|control)/")
    set(layer "${CMAKE_MATCH_1}")
    set(own "${CMAKE_MATCH_1}")
  elseif(file MATCHES "^(tools/[^/]+)/")
    set(layer tools)
    set(own "${CMAKE_MATCH_1}")
  elseif(file MATCHES "^tests/(clientfix|support|stress|tools|quickfix)/")
    set(layer outside)
    set(own "")
  else()
    continue()  # the unit tests: above every layer
  endif()
  math(EXPR checked "${checked} + 1")

  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
    if(header MATCHES "(^|/)\\.\\./")
      list(APPEND faults "${file}: #include \"${header}\" climbs with ../; name the folder from the top of the tree")
      continue()
    endif()
    if(NOT header MATCHES "^([^/]+)/")
      continue()  # beside the file, or a system or generated header
    endif()
    set(folder "${CMAKE_MATCH_1}")
    list(FIND ours "${folder}" known)
    if(known EQUAL -1)
      continue()  # <sys/socket.h>, <gtest/gtest.h>, "support/process.hpp" of the tests
    endif()
    if(own AND header MATCHES "^${own}/")
      continue()
    endif()
    list(FIND may_include_${layer} "${folder}" allowed)
    if(allowed EQUAL -1)
      if(own)
        set(who "${own}/")
      elseif(layer STREQUAL "main")
        set(who "main.cpp")
      else()
        set(who "the end-to-end tests")
      endif()
      string(REPLACE ";" "/, " list "${may_include_${layer}}")
      if(list)
        set(list "${list}/")
      else()
        set(list "nothing of ours")
      endif()
      list(APPEND faults "${file}: #include \"${header}\": ${who} may include ${list} besides its own folder")
    endif()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "include runs against the layers (${count}):\n  ${text}\n"
    "The layers, bottom up: base/; fix/ and clientfix/ (apart); tasks/; server/; "
    "control/ (the control port, on server/); main.cpp and tools/ (on clientfix/, tasks/ and fix/, never server/).")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
message(STATUS "include layers: ${checked} files checked")
