# graypak_layer(TARGET ALLOWED prefix...): before TARGET compiles, its sources
# are checked to include only project headers under the given prefixes (its
# own folder among them; see CheckIncludes.cmake). The check is part of every
# build and runs again whenever a source changes.
function(graypak_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "ALLOWED")
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  file(GLOB headers "${dir}/*.h")
  set(paths "")
  foreach(source IN LISTS sources headers)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}")
    list(APPEND paths "${source}")
  endforeach()
  list(REMOVE_DUPLICATES paths)
  set(depends ${paths})
  # Lists travel to the script joined by "|": a ";" would split the argument.
  string(REPLACE ";" "|" paths "${paths}")
  string(REPLACE ";" "|" allowed "${LAYER_ALLOWED}")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.includes")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -DNAME=${target} "-DSOURCES=${paths}" "-DALLOWED=${allowed}"
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    DEPENDS ${depends} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMENT "Checking the includes of ${target}"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_includes)
endfunction()
