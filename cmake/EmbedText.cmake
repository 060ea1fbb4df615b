# Run at build time (cmake -P): writes a C++ header that holds a text file's
# bytes as a char array, NUL-terminated, so that a program carries the file
# with it and needs no data file installed to run.
#
#   -DINPUT=core/panels/panels.txt  -DOUTPUT=builtin_panels.h  -DNAME=kBuiltinPanels
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
# Sixteen bytes a line, each "0xNN,".
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " hex "${hex}")
cmake_path(GET INPUT FILENAME source)
file(WRITE "${OUTPUT}.new"
     "// ${source} as bytes (${bytes} of them), made by cmake/EmbedText.cmake at build time.\n"
     "#pragma once\n\nnamespace graypak {\n\n"
     "inline constexpr char ${NAME}[] = {\n    ${hex}0};\n\n}  // namespace graypak\n")
# Only a changed table touches the header, so nothing that includes it is
# rebuilt for nothing.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
