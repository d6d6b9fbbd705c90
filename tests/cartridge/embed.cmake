# cmake -DOUT=<file.cpp> -DPROGRAMS=<bin;bin;bin> -DSOUND=<bin> -P embed.cmake
# Writes the cartridge's build products as byte arrays for embedded.h.
function(append_array name path)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  file(APPEND ${OUT} "const unsigned char ${name}[${size}] = {\n${bytes}};\n")
endfunction()

file(WRITE ${OUT} "// Generated from the cartridge's build products; do not edit.\n#include \"tests/cartridge/embedded.h\"\n\nnamespace vx4k::cartridge {\nnamespace {\n")
set(index 0)
foreach(program IN LISTS PROGRAMS)
  append_array(program${index} ${program})
  math(EXPR index "${index} + 1")
endforeach()
append_array(sound ${SOUND})
file(APPEND ${OUT} "}  // namespace\n\nconst Blob kProgramBlobs[3] = {{program0, sizeof program0}, {program1, sizeof program1}, {program2, sizeof program2}};\nconst Blob kSoundBlob = {sound, sizeof sound};\n\n}  // namespace vx4k::cartridge\n")
