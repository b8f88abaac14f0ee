# 16-bit DOS programs from C++: Debian's clang compiles for the 386 in real
# mode (-m16: 16-bit segments, 32-bit registers), GNU ld lays out a .COM at
# 100h. The host build's compiler is not involved.
find_program(DOS16_CLANG NAMES clang++-14 clang++ REQUIRED)
find_program(DOS16_LD NAMES ld.bfd ld REQUIRED)
find_program(DOS16_OBJCOPY NAMES objcopy REQUIRED)

set(DOS16_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
set(DOS16_CXX_FLAGS
  -std=c++20 -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -Os
  -ffunction-sections -fdata-sections -fno-pic -fno-stack-protector
  -fno-threadsafe-statics -fomit-frame-pointer -fno-asynchronous-unwind-tables
  -mno-red-zone -mno-sse -mno-sse2 -mno-mmx -mno-3dnow
  # libstdc++'s string and friends are compiled here, not taken from its shared library.
  -D_GLIBCXX_EXTERN_TEMPLATE=0
  -Wall -Wextra -Wno-unused-parameter)
if(SLOTDISK_WERROR)
  list(APPEND DOS16_CXX_FLAGS -Werror)
endif()

# dos16_compile(OUT_VAR SOURCE OBJECT_DIR [EXTRA_FLAGS...]): one object file.
function(dos16_compile out src dir)
  get_filename_component(src ${src} ABSOLUTE)
  get_filename_component(base ${src} NAME)
  set(obj ${dir}/${base}.o)
  set(launcher)
  if(CCACHE_PROGRAM)
    set(launcher ${CCACHE_PROGRAM})
  endif()
  add_custom_command(OUTPUT ${obj}
    COMMAND ${launcher} ${DOS16_CLANG} ${DOS16_CXX_FLAGS} ${ARGN} -I${DOS16_DIR}/runtime/include
            -MD -MF ${obj}.d -c ${src} -o ${obj}
    DEPENDS ${src}
    DEPFILE ${obj}.d
    COMMENT "Compiling ${base} for DOS"
    VERBATIM)
  set(${out} ${obj} PARENT_SCOPE)
endfunction()

# add_dos_program(NAME SOURCES src... [INCLUDES dir...] [EXE] [HEAP BYTES] [OUTPUT FILE]):
# a .COM (64 KiB for everything) or with EXE an .EXE (64 KiB of code, 64 KiB
# of data, heap and stack) built from the sources and the runtime; with HEAP
# the program's memory ends after that much heap and its stack. The target
# NAME builds it, its property DOS16_PROGRAM names the file (default: NAME in
# capitals with .COM or .EXE, which must fit 8.3).
function(add_dos_program name)
  cmake_parse_arguments(P "EXE" "OUTPUT;HEAP" "SOURCES;INCLUDES" ${ARGN})
  set(layout com)
  set(heap)
  if(P_EXE)
    set(layout exe)
  endif()
  if(P_HEAP)
    set(heap --defsym=__heap_reserve=${P_HEAP})
  endif()
  if(NOT P_OUTPUT)
    string(TOUPPER ${name}.${layout} P_OUTPUT)
  endif()
  if(NOT P_OUTPUT MATCHES "^[A-Z0-9_-]+(\\.[A-Z0-9]+)?$" OR P_OUTPUT MATCHES "^[^.]{9}")
    message(FATAL_ERROR "add_dos_program(${name}): ${P_OUTPUT} is not a DOS 8.3 file name")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.dos16)
  file(MAKE_DIRECTORY ${dir})
  set(objects)
  list(TRANSFORM P_INCLUDES PREPEND -I)
  foreach(src ${P_SOURCES})
    dos16_compile(obj ${src} ${dir} ${P_INCLUDES})
    list(APPEND objects ${obj})
  endforeach()
  get_property(runtime GLOBAL PROPERTY DOS16_RUNTIME_OBJECTS)
  get_property(start GLOBAL PROPERTY DOS16_START_${layout})
  set(script ${DOS16_DIR}/runtime/${layout}.ld)
  set(elf ${dir}/${name}.elf)
  set(program ${CMAKE_CURRENT_BINARY_DIR}/${P_OUTPUT})
  # The two segments of an .EXE both start at offset 0: their addresses overlap by design.
  add_custom_command(OUTPUT ${program}
    COMMAND ${DOS16_LD} -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments --no-check-sections
            ${heap} -T ${script} -Map ${dir}/${name}.map -o ${elf} ${start} ${objects} ${runtime}
    COMMAND ${DOS16_OBJCOPY} -O binary ${elf} ${program}
    DEPENDS ${objects} ${start} ${runtime} ${script}
    COMMENT "Linking ${P_OUTPUT}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${program})
  add_dependencies(${name} dos16_runtime)
  set_target_properties(${name} PROPERTIES DOS16_PROGRAM ${program})
endfunction()
