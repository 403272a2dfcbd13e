# TOVRA.lib: the import library for MSVC hosts, in the short import format
# that Microsoft's own librarian writes, made by llvm-dlltool.
#
# libTOVRA.dll.a (binutils dlltool) stays the import library for MinGW. It
# cannot serve MSVC hosts: its members are ordinary COFF objects without
# the SAFESEH mark, and MSVC's linker (and lld-link), which make 32-bit
# images with /SAFESEH by default, refuse to link them. Short import members
# carry no code and are accepted.
#
# Both libraries import by the fixed ordinals 1 (ReadD99999Data) and 2
# (WriteD99999Data). A 32-bit host's __stdcall calls reference
# _ReadD99999Data@24 and _WriteD99999Data@36; llvm-dlltool adds the leading
# underscore to the names below for i386.
#
# Include after tovra_arch (x86 or x64) is set. Makes
# ${CMAKE_CURRENT_BINARY_DIR}/TOVRA.lib and the target tovra_msvc_implib;
# installing it is up to the caller.
find_program(TOVRA_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED
             DOC "llvm-dlltool, for the MSVC import library TOVRA.lib")

if(tovra_arch STREQUAL "x86")
  set(tovra_msvc_machine i386)
  set(tovra_msvc_read ReadD99999Data@24)
  set(tovra_msvc_write WriteD99999Data@36)
elseif(tovra_arch STREQUAL "x64")
  set(tovra_msvc_machine i386:x86-64)
  set(tovra_msvc_read ReadD99999Data)
  set(tovra_msvc_write WriteD99999Data)
else()
  message(FATAL_ERROR "msvc_import_library.cmake: tovra_arch is '${tovra_arch}', not x86 or x64")
endif()

# NONAME: imported by ordinal only. (llvm-dlltool 14 also knows the form
# "name == exported-name", but it makes a weak alias of an import symbol
# that no member defines: a host does not link.)
set(tovra_msvc_def ${CMAKE_CURRENT_BINARY_DIR}/TOVRA-msvc.def)
file(CONFIGURE OUTPUT ${tovra_msvc_def} CONTENT [[
LIBRARY TOVRA.dll
EXPORTS
@tovra_msvc_read@ @1 NONAME
@tovra_msvc_write@ @2 NONAME
]] @ONLY)

add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/TOVRA.lib
  COMMAND ${TOVRA_LLVM_DLLTOOL} -m ${tovra_msvc_machine} -d ${tovra_msvc_def}
          -l ${CMAKE_CURRENT_BINARY_DIR}/TOVRA.lib
  DEPENDS ${tovra_msvc_def}
  COMMENT "MSVC import library TOVRA.lib")
add_custom_target(tovra_msvc_implib ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/TOVRA.lib)
