# cmake -DINPUT=FILE -DOUTPUT=SOURCE -DNAME=SYMBOL -P embed_bytes.cmake
# Writes a C++ source that defines FILE's bytes as `const unsigned char SYMBOL[]`
# and their count as `const size_t SYMBOL_size`, so a library carries the file
# without a resource system.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR count "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
  "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n\n"
  "extern const unsigned char ${NAME}[] = {\n${bytes}};\n"
  "extern const size_t ${NAME}_size = ${count};\n")
