# SH test programs built with the cross toolchain (-mb -m4-nofpu output uses only SH-3 integer
# instructions; the gcc driver cannot link big-endian, so objects are linked with ld -EB).
#
# vx4k_add_sh_image(<name> SOURCES <c or S files...> [CFLAGS <flags...>])
#   Builds <name>.bin, a flat image for the SH test harness, in the current binary folder and
#   sets <name>_IMAGE in the caller's scope to its path.
# vx4k_add_sh_linux_program(<name> SOURCES <c or S files...> [CFLAGS <flags...>])
#   Builds <name>.elf, a static big-endian Linux program for qemu-sh4eb, and sets <name>_PROGRAM.
find_program(VX4K_SH_GCC sh4-linux-gnu-gcc REQUIRED)
find_program(VX4K_SH_LD sh4-linux-gnu-ld REQUIRED)
find_program(VX4K_SH_OBJCOPY sh4-linux-gnu-objcopy REQUIRED)
set(VX4K_SH_GUEST_DIR ${CMAKE_CURRENT_LIST_DIR}/guest)

# Compiles the start-up file `crt` and the sources into <name>_obj; sets `out_var` to the objects.
function(vx4k_compile_sh_objects out_var name crt)
  cmake_parse_arguments(ARG "" "" "SOURCES;CFLAGS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_obj)
  get_filename_component(crt_name ${crt} NAME_WE)
  set(objects ${dir}/${crt_name}.o)
  add_custom_command(OUTPUT ${dir}/${crt_name}.o
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${VX4K_SH_GCC} -mb -m4-nofpu -ffreestanding -nostdlib -c ${crt} -o ${dir}/${crt_name}.o
    DEPENDS ${crt} VERBATIM)
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(base ${src} NAME)
    set(obj ${dir}/${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${VX4K_SH_GCC} -mb -m4-nofpu -ffreestanding -nostdlib -fno-builtin -fno-tree-loop-distribute-patterns
              -O2 ${ARG_CFLAGS} -I${PROJECT_SOURCE_DIR} -c ${abs} -o ${obj}
      DEPENDS ${abs} ${VX4K_SH_GUEST_DIR}/sh_guest.h ${VX4K_SH_GUEST_DIR}/sh_linux.h VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(${out_var} ${objects} PARENT_SCOPE)
endfunction()

function(vx4k_add_sh_image name)
  cmake_parse_arguments(ARG "" "" "SOURCES;CFLAGS" ${ARGN})
  vx4k_compile_sh_objects(objects ${name} ${VX4K_SH_GUEST_DIR}/crt0.S SOURCES ${ARG_SOURCES} CFLAGS ${ARG_CFLAGS})
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin)
  add_custom_command(OUTPUT ${bin}
    COMMAND ${VX4K_SH_LD} -EB -T ${VX4K_SH_GUEST_DIR}/image.ld ${objects} -o ${elf}
    COMMAND ${VX4K_SH_OBJCOPY} -O binary ${elf} ${bin}
    DEPENDS ${objects} ${VX4K_SH_GUEST_DIR}/image.ld VERBATIM)
  add_custom_target(${name} DEPENDS ${bin})
  set(${name}_IMAGE ${bin} PARENT_SCOPE)
endfunction()

function(vx4k_add_sh_linux_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;CFLAGS" ${ARGN})
  vx4k_compile_sh_objects(objects ${name} ${VX4K_SH_GUEST_DIR}/linux_crt0.S SOURCES ${ARG_SOURCES} CFLAGS ${ARG_CFLAGS})
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  add_custom_command(OUTPUT ${elf}
    COMMAND ${VX4K_SH_LD} -EB -static ${objects} -o ${elf}
    DEPENDS ${objects} VERBATIM)
  add_custom_target(${name} DEPENDS ${elf})
  set(${name}_PROGRAM ${elf} PARENT_SCOPE)
endfunction()
