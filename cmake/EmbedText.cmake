# Run at build time (cmake -P): writes a C++ header that holds a text file's
# bytes as a char array, NUL-terminated, so that a program carries the file
# with it and needs no data file installed to run. With -DSTRIP_COMMENTS=ON
# everything from a '#' to the end of its line is left out (the lines stay,
# so a line number still points into the file): the web page carries the
# array too, and the comments are for a person reading the file.
#
#   -DINPUT=core/panels/panels.txt  -DOUTPUT=builtin_panels.h  -DNAME=kBuiltinPanels
file(READ "${INPUT}" text)
if(STRIP_COMMENTS)
  string(REGEX REPLACE "[ \t]*#[^\n]*" "" text "${text}")
endif()
string(HEX "${text}" hex)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
# Sixteen bytes a line, each "0xNN,".
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " hex "${hex}")
cmake_path(GET INPUT FILENAME source)
file(WRITE "${OUTPUT}.new"
     "// ${source} as bytes (${bytes} of them), made by cmake/EmbedText.cmake at build time.\n"
     "#pragma once\n\nnamespace graypak {\n\n"
     "inline constexpr char ${NAME}[] = {\n    ${hex}0};\n\n}  // namespace graypak\n")
# Only a changed table touches the header, so nothing that includes it is
# rebuilt for nothing.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
