# Checks the export and import tables of the module as objdump reads them: one export,
# GetFilterTable, undecorated, at ordinal 1; imports from the system DLLs and msvcrt only.
#   cmake -DMODULE=Tolvane.auf -DOBJDUMP=i686-w64-mingw32-objdump -P CheckModuleTables.cmake
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed")
endif()

set(errors "")

# Exports.
string(REGEX MATCH "Ordinal Base[ \t]+([0-9]+)" found "${dump}")
if(NOT CMAKE_MATCH_1 STREQUAL "1")
  string(APPEND errors "ordinal base is '${CMAKE_MATCH_1}', not 1\n")
endif()
string(REGEX MATCHALL "\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\]" addresses "${dump}")
list(LENGTH addresses count)
if(NOT count EQUAL 1 OR NOT addresses MATCHES "\\+base\\[ *1\\]")
  string(APPEND errors "export address table: ${addresses} (want one entry, ordinal 1)\n")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[[^\n]*\n)*)" found "${dump}")
string(REGEX MATCHALL "\\][ \t]+[^ \t\n]+" names "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\\][ \t]+" "" names "${names}")
if(NOT names STREQUAL "GetFilterTable")
  string(APPEND errors "exported names: '${names}' (want GetFilterTable alone)\n")
endif()

# Imports.
string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${dump}")
string(REGEX REPLACE "DLL Name: " "" dlls "${dlls}")
string(TOUPPER "${dlls}" dlls)
list(SORT dlls)
set(allowed GDI32.DLL KERNEL32.DLL MSVCRT.DLL SHLWAPI.DLL USER32.DLL)
if(NOT dlls STREQUAL allowed)
  string(APPEND errors "imported DLLs: ${dlls} (want ${allowed})\n")
endif()

if(errors)
  message(FATAL_ERROR "${MODULE}:\n${errors}")
endif()
message(STATUS "${MODULE}: exports GetFilterTable at ordinal 1; imports ${dlls}")
