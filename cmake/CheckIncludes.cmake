# Run at build time (cmake -P) for one library: every project include in its
# sources must name a header of the library itself or of a library it is
# allowed to use, so that the dependencies run one way and an include against
# them stops the build here rather than working by accident.
#
#   -DNAME=format  -DSOURCES="a.cpp|b.h"  -DALLOWED="core/format/|core/vectorize.h"
#   -DSTAMP=file   written when every include is allowed
string(REPLACE "|" ";" SOURCES "${SOURCES}")
string(REPLACE "|" ";" ALLOWED "${ALLOWED}")
list(JOIN ALLOWED ", " ALLOWED_TEXT)
set(faults "")
foreach(source IN LISTS SOURCES)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
    # A header next to the source or a system-style header of a library
    # (luidec.h) is not a project path.
    if(NOT header MATCHES "/")
      continue()
    endif()
    set(ok FALSE)
    foreach(prefix IN LISTS ALLOWED)
      string(LENGTH "${prefix}" length)
      string(SUBSTRING "${header}" 0 ${length} start)
      if(start STREQUAL prefix)
        set(ok TRUE)
        break()
      endif()
    endforeach()
    if(NOT ok)
      file(RELATIVE_PATH shown "${CMAKE_CURRENT_LIST_DIR}/.." "${source}")
      string(APPEND faults "\n  ${shown}: #include \"${header}\"")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "${NAME} may include only ${ALLOWED_TEXT}; these include against the "
                      "direction of the dependencies:${faults}")
endif()
file(WRITE "${STAMP}" "")
