# The layers' include rules: no file of a folder on the left includes a header
# of the folder on the right (directly; a layer's own headers keep the rule in
# turn). The library's parts from the top: api/ (the zorvel_ entry points, which
# nothing includes), pipelines/ (documented routines), mpi/, conditioning/,
# engine/ (the plan), flow/ and derivative/, model/, noise/, fft/, io/, stats/,
# and base/ below all; the front ends (python/, apps/) use the public headers.
#   cmake -DSOURCE_DIR=<checkout> -P check_layers.cmake
set(RULES
  "lib_src/engine|api/|nothing inside the library includes api/"
  "lib_src/model|api/|nothing inside the library includes api/"
  "lib_src/fft|api/|nothing inside the library includes api/"
  "lib_src/io|api/|nothing inside the library includes api/"
  "lib_src/stats|api/|nothing inside the library includes api/"
  "lib_src/noise|api/|nothing inside the library includes api/"
  "lib_src/mpi|api/|nothing inside the library includes api/"
  "lib_src/conditioning|api/|nothing inside the library includes api/"
  "lib_src/flow|api/|nothing inside the library includes api/"
  "lib_src/derivative|api/|nothing inside the library includes api/"
  "lib_src/handles|api/|nothing inside the library includes api/"
  "lib_src/pipelines|api/|documented routines sit on the plan, not on zorvel_"
  "lib_src/engine|pipelines/|the engine knows no documented routine"
  "lib_src/engine|documented/|the engine knows no documented routine"
  "lib_src/engine|conditioning/|the engine serves the draws and the products, kriging sits above it"
  "lib_src/documented|api/|documented routines sit on the plan, not on zorvel_"
  "lib_src/model|documented/|the model knows no documented routine"
  "lib_src/model|engine/|the model knows no plan"
  "lib_src/noise|engine/|a stream knows no plan"
  "lib_src/fft|engine/|transforms know no plan"
  "lib_src/base|engine/|the base knows nothing above it"
  "lib_src/base|api/|the base knows nothing above it"
  "python|engine/|front ends use the public headers only"
  "apps|engine/|front ends use the public headers only"
  "apps|api/|front ends use the public headers only")

set(failures "")
foreach(rule IN LISTS RULES)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 forbidden)
  list(GET parts 2 reason)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.c)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"${forbidden}")
    foreach(line IN LISTS includes)
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      string(STRIP "${line}" line)
      string(APPEND failures "  ${name}: ${line} (${reason})\n")
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "includes across the layers' rules:\n${failures}")
endif()
list(LENGTH RULES rule_count)
message(STATUS "${rule_count} layer rules kept")
