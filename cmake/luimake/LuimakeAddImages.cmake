# luimake_add_images: a firmware's pictures made into C headers by luimake at
# build time, in the build tree (docs/CMAKE.md).
#
#   luimake_add_images(TARGET <target>
#                      PANEL <name> | SIZE <width>x<height>
#                      [FIT contain|cover|stretch] [QUANTIZER <name>]
#                      [NAME <name> | FRAMES <name>]
#                      [OUTPUT_DIR <dir>] [OPTIONS <luimake option>...]
#                      IMAGES <picture>...)
#
# Each picture gives <dir>/<its name less the extension>.h (with the .lui
# beside it), or with NAME, <dir>/<name>.h; FRAMES makes every picture a frame
# of one header, <dir>/<name>.h. <dir> is OUTPUT_DIR (relative to the current
# binary folder), by default <current binary folder>/luimake/<target>, and goes
# on the target's include path. A header is made again when its picture, its
# options or luimake change, and only then.
#
# The program run is LUIMAKE_EXECUTABLE when it is set; else luimake::luimake
# when it runs on this machine (the installed package's, or the one this build
# makes); else a luimake on PATH.
#
# Kept to what CMake 3.16 has (ESP-IDF's oldest), for SDK builds that add it.
include_guard(GLOBAL)

function(luimake_add_images)
  set(one TARGET PANEL SIZE FIT QUANTIZER NAME FRAMES OUTPUT_DIR)
  set(many IMAGES OPTIONS)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "${one}" "${many}")
  set(me luimake_add_images)
  if(arg_UNPARSED_ARGUMENTS)
    list(GET arg_UNPARSED_ARGUMENTS 0 first)
    message(FATAL_ERROR "${me}: unknown argument '${first}'; it takes TARGET, PANEL or SIZE, "
                        "FIT, QUANTIZER, NAME or FRAMES, OUTPUT_DIR, OPTIONS and IMAGES")
  endif()
  if(arg_KEYWORDS_MISSING_VALUES)
    list(GET arg_KEYWORDS_MISSING_VALUES 0 first)
    message(FATAL_ERROR "${me}: ${first} is given no value")
  endif()

  # The target: one that compiles sources, since its sources include the headers.
  if(NOT DEFINED arg_TARGET)
    message(FATAL_ERROR "${me}: TARGET is missing: the executable or library whose sources "
                        "include the headers")
  endif()
  if(NOT TARGET "${arg_TARGET}")
    message(FATAL_ERROR "${me}: TARGET ${arg_TARGET} is not a target: call ${me} after the "
                        "add_executable or add_library that makes it")
  endif()
  set(target "${arg_TARGET}")
  get_target_property(aliased "${target}" ALIASED_TARGET)
  if(aliased)
    set(target "${aliased}")
  endif()
  get_target_property(imported "${target}" IMPORTED)
  get_target_property(type "${target}" TYPE)
  if(imported OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    if(imported)
      set(type "imported ${type}")
    endif()
    message(FATAL_ERROR "${me}: TARGET ${arg_TARGET} is ${type}, not an executable or library "
                        "this project compiles (whose sources include the headers)")
  endif()

  # Names become options, file names and C identifiers: none may pass for an
  # option, and NAME and FRAMES must be identifiers.
  foreach(key PANEL FIT QUANTIZER)
    if(DEFINED arg_${key} AND NOT arg_${key} MATCHES "^[A-Za-z0-9_][A-Za-z0-9_.+-]*$")
      message(FATAL_ERROR "${me}: ${key} must be a name, not '${arg_${key}}'")
    endif()
  endforeach()
  foreach(key NAME FRAMES)
    if(DEFINED arg_${key} AND NOT arg_${key} MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "${me}: ${key} must be a C identifier (it names the header and its "
                          "array), not '${arg_${key}}'")
    endif()
  endforeach()

  if(DEFINED arg_PANEL AND DEFINED arg_SIZE)
    message(FATAL_ERROR "${me}: give PANEL or SIZE, not both")
  elseif(DEFINED arg_SIZE)
    # Only the form: which sizes a .lui file can hold is luimake's to say, with
    # the nearest that can, when the header is made.
    if(NOT arg_SIZE MATCHES "^[1-9][0-9]*x[1-9][0-9]*$")
      message(FATAL_ERROR "${me}: SIZE must be WIDTHxHEIGHT, such as 250x122, not '${arg_SIZE}'")
    endif()
    set(options --size ${arg_SIZE})
  elseif(DEFINED arg_PANEL)
    set(options --panel ${arg_PANEL})
  else()
    message(FATAL_ERROR "${me}: PANEL or SIZE is missing: the panel the pictures are made for "
                        "(PANEL <name>, or SIZE <width>x<height>)")
  endif()
  if(DEFINED arg_FIT)
    list(APPEND options --fit ${arg_FIT})
  endif()
  if(DEFINED arg_QUANTIZER)
    list(APPEND options -q ${arg_QUANTIZER})
  endif()
  # What luimake writes and where is this function's to say, or the build
  # would not know its outputs.
  foreach(option IN LISTS arg_OPTIONS)
    if(option MATCHES "^(--|-o.*|-q.*|--(out-dir|c|frames|name|size|panel|quantizer|fit|compare|png)(=.*)?)$")
      message(FATAL_ERROR "${me}: OPTIONS may not hold '${option}': what luimake makes and "
                          "where is given by SIZE or PANEL, FIT, QUANTIZER, NAME or FRAMES and "
                          "OUTPUT_DIR")
    endif()
  endforeach()
  list(APPEND options ${arg_OPTIONS})

  if(NOT DEFINED arg_IMAGES)
    message(FATAL_ERROR "${me}: IMAGES is missing: the pictures to make headers of")
  endif()
  if(DEFINED arg_NAME AND DEFINED arg_FRAMES)
    message(FATAL_ERROR "${me}: give NAME or FRAMES, not both: NAME names one picture's header, "
                        "FRAMES the one header of every picture")
  endif()
  list(LENGTH arg_IMAGES count)
  if(DEFINED arg_NAME AND count GREATER 1)
    message(FATAL_ERROR "${me}: NAME names one picture's header, and IMAGES holds ${count}: "
                        "give each its own call, or leave NAME out")
  endif()

  # A picture that is not there fails here, by its name, unless another rule
  # of the build makes it.
  foreach(picture IN LISTS arg_IMAGES)
    get_filename_component(path "${picture}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_source_file_property(generated "${path}" GENERATED)
    if(IS_DIRECTORY "${path}" OR (NOT EXISTS "${path}" AND NOT generated))
      message(FATAL_ERROR "${me}: picture not found: ${picture} (no file ${path})")
    endif()
  endforeach()

  if(DEFINED arg_OUTPUT_DIR)
    get_filename_component(dir "${arg_OUTPUT_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  else()
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/luimake/${target}")
  endif()
  _luimake_program(program program_depends program_text)

  set(headers "")
  if(DEFINED arg_FRAMES)
    _luimake_header("${dir}/${arg_FRAMES}.h" "" "${arg_IMAGES}" --frames "${dir}/${arg_FRAMES}.h")
  else()
    foreach(picture IN LISTS arg_IMAGES)
      if(DEFINED arg_NAME)
        set(stem "${arg_NAME}")
        set(named --name "${arg_NAME}")
      else()
        get_filename_component(stem "${picture}" NAME_WLE)
        set(named "")
      endif()
      _luimake_header("${dir}/${stem}.h" "${dir}/${stem}.lui" "${picture}" --c ${named} -o
                      "${dir}/${stem}.lui")
    endforeach()
  endif()

  # The headers are made before the target compiles, and their folder is on
  # its include path.
  get_property(calls GLOBAL PROPERTY _luimake_calls_${target})
  if(calls)
    math(EXPR calls "${calls} + 1")
    set(images_target ${target}_luimake_${calls})
  else()
    set(calls 1)
    set(images_target ${target}_luimake)
  endif()
  set_property(GLOBAL PROPERTY _luimake_calls_${target} ${calls})
  add_custom_target(${images_target} DEPENDS ${headers})
  add_dependencies(${target} ${images_target})
  target_include_directories(${target} PRIVATE "${dir}")
endfunction()

# Adds the rule that makes `header`, and `lui` when not empty, from
# `pictures` (as the call gave them): luimake's arguments are the call's
# options, ARGN, then the pictures. Reads luimake_add_images' variables (me,
# program, program_depends, program_text, options, headers) and adds the
# header to its `headers`.
function(_luimake_header header lui pictures)
  # Two calls, or two pictures of one call, may not make the same file.
  string(REPLACE ";" ", " pictures_text "${pictures}")
  get_property(owner GLOBAL PROPERTY "_luimake_output:${header}")
  if(owner)
    message(FATAL_ERROR "${me}: ${owner} and ${pictures_text} would both make ${header}: give "
                        "one of them a call of its own with NAME or OUTPUT_DIR")
  endif()
  set_property(GLOBAL PROPERTY "_luimake_output:${header}" "${pictures_text}")

  set(depends "")
  foreach(picture IN LISTS pictures)
    get_filename_component(path "${picture}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND depends "${path}")
  endforeach()

  # Ninja, and CMake's own Makefiles, run a command again when it changes,
  # but not every generator or CMake does: the command is also written to a
  # file the header depends on, rewritten only when it changes, so that a
  # changed option remakes this header, and no other, with any of them.
  get_filename_component(name "${header}" NAME)
  get_filename_component(folder "${header}" DIRECTORY)
  set(stamp "${folder}/.luimake/${name}.options")
  string(REPLACE ";" "\n" text "${program_text};${options};${ARGN};--;${pictures}")
  set(old "")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" old)
  endif()
  if(NOT old STREQUAL "${text}\n")
    file(WRITE "${stamp}" "${text}\n")
  endif()

  list(LENGTH pictures count)
  if(count EQUAL 1)
    set(from "${pictures}")
  else()
    set(from "${count} pictures")
  endif()
  # The pictures are named as the call named them, from its source folder, so
  # that luimake's messages say what the CMakeLists.txt says.
  add_custom_command(OUTPUT "${header}" ${lui}
    COMMAND ${program} ${options} ${ARGN} -- ${pictures}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    DEPENDS ${depends} "${stamp}" ${program_depends}
    COMMENT "luimake: ${name} from ${from}"
    VERBATIM)
  list(APPEND headers "${header}")
  set(headers "${headers}" PARENT_SCOPE)
endfunction()

# Sets `command` and `depends` to the luimake to run and `text` to a name for
# it, or stops with why none can run here. luimake runs on the build machine,
# so in a cross build the package's own will not do unless it was built for
# this one.
function(_luimake_program command depends text)
  set(here "${CMAKE_HOST_SYSTEM_NAME} ${CMAKE_HOST_SYSTEM_PROCESSOR}")
  set(why "")
  if(NOT LUIMAKE_EXECUTABLE AND TARGET luimake::luimake)
    get_target_property(imported luimake::luimake IMPORTED)
    get_target_property(built_for luimake::luimake LUIMAKE_BUILT_FOR)
    if((imported AND built_for STREQUAL here) OR (NOT imported AND NOT CMAKE_CROSSCOMPILING))
      set(${command} "$<TARGET_FILE:luimake::luimake>" PARENT_SCOPE)
      set(${depends} "$<TARGET_FILE:luimake::luimake>" PARENT_SCOPE)
      set(${text} luimake::luimake PARENT_SCOPE)
      return()
    elseif(imported)
      set(why ", and the package's luimake::luimake was built for ${built_for}")
    else()
      set(why ", and the luimake this build makes is for the target")
    endif()
  endif()
  if(CMAKE_CROSSCOMPILING AND why STREQUAL "")
    set(why ", and this cross build makes no luimake of its own")
  endif()
  if(NOT LUIMAKE_EXECUTABLE)
    find_program(LUIMAKE_EXECUTABLE luimake NO_CMAKE_FIND_ROOT_PATH
                 DOC "The luimake that luimake_add_images runs: one for the build machine")
  endif()
  if(NOT LUIMAKE_EXECUTABLE)
    message(FATAL_ERROR "luimake_add_images: no luimake that runs on this machine (${here}) "
                        "was found on PATH${why}: install graypak on this machine and give its "
                        "luimake with -DLUIMAKE_EXECUTABLE=/path/to/luimake, or put it on PATH")
  endif()
  if(NOT EXISTS "${LUIMAKE_EXECUTABLE}" OR IS_DIRECTORY "${LUIMAKE_EXECUTABLE}")
    message(FATAL_ERROR "luimake_add_images: LUIMAKE_EXECUTABLE is ${LUIMAKE_EXECUTABLE}, "
                        "which is not a file")
  endif()
  set(${command} "${LUIMAKE_EXECUTABLE}" PARENT_SCOPE)
  set(${depends} "${LUIMAKE_EXECUTABLE}" PARENT_SCOPE)
  set(${text} "${LUIMAKE_EXECUTABLE}" PARENT_SCOPE)
endfunction()
