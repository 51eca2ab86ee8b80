# Reads the export and import tables of DLL with OBJDUMP (-p) and checks:
# every public member of the exported classes and records is exported; no
# other name is; the DLL imports from system DLLs only.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

# The export names follow "[Ordinal/Name Pointer] Table", one a line as
# "\t[   n] name", up to a blank line. Square brackets would keep CMake from
# splitting the lines into a list, so they become angle brackets first.
string(REPLACE "[" "<" headers "${headers}")
string(REPLACE "]" ">" headers "${headers}")
string(REPLACE "\n" ";" lines "${headers}")
set(mangled "")
set(in_name_table FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^<Ordinal/Name Pointer> Table")
    set(in_name_table TRUE)
  elseif(in_name_table AND line MATCHES "^\t< *[0-9]+> ([^ ]+)$")
    list(APPEND mangled "${CMAKE_MATCH_1}")
  elseif(in_name_table)
    break()
  endif()
endforeach()
if(NOT mangled)
  message(FATAL_ERROR "${DLL} exports nothing")
endif()
# The names carry no leading underscore, hence -n.
execute_process(COMMAND ${CXXFILT} -n ${mangled} OUTPUT_VARIABLE demangled)
string(REPLACE "\n" ";" exports "${demangled}")
list(FILTER exports EXCLUDE REGEX "^$")

set(required
  "CExpcorrFilter::CExpcorrFilter()"
  "CExpcorrFilter::~CExpcorrFilter()"
  "CExpcorrFilter::Create(tagECFILTERINFO*, tagECIMAGEINFO*, int, int)"
  "CExpcorrFilter::Apply(unsigned long, unsigned char const*, FilterStage, unsigned char*)"
  "CExpcorrFilter::GetFilterInfo()"
  "CExpcorrFilter::GetImageInfo()"
  "CDefineExpcorrParams::CDefineExpcorrParams()"
  "CDefineExpcorrParams::~CDefineExpcorrParams()"
  "CDefineExpcorrParams::operator=(CDefineExpcorrParams const&)"
  "CDefineExpcorrParams::Create(tagECIMAGEINFO*, int, int)"
  "CDefineExpcorrParams::SetImageInfo(tagECIMAGEINFO*)"
  "CDefineExpcorrParams::GetImageInfo()"
  "CDefineExpcorrParams::AddData(unsigned long, unsigned char const*, FilterStage)"
  "CDefineExpcorrParams::GetFilterInfo(tagECFILTERINFO*)"
  "tagECIMAGEINFO::operator=(tagECIMAGEINFO const&)"
  "tagECFILTERINFO::operator=(tagECFILTERINFO const&)")
foreach(name IN LISTS required)
  if(NOT name IN_LIST exports)
    list(JOIN exports "\n  " listed)
    message(FATAL_ERROR "${DLL} does not export ${name}; it exports:\n  ${listed}")
  endif()
endforeach()

# Private members of the exported classes are exported with them; anything
# outside the four is a leak of the module's internals.
foreach(name IN LISTS exports)
  if(NOT name MATCHES "^(CExpcorrFilter|CDefineExpcorrParams|tagECIMAGEINFO|tagECFILTERINFO)::")
    message(FATAL_ERROR "${DLL} exports ${name}, which is not part of its interface")
  endif()
endforeach()

# The compiler's run-time libraries are linked in: the DLL must load beside
# the engine without libstdc++, libgcc or winpthread DLLs.
set(imports "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\tDLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  endif()
endforeach()
foreach(library IN LISTS imports)
  string(TOLOWER "${library}" library)
  if(NOT library MATCHES "^(kernel32|msvcrt|user32|advapi32|ntdll)\\.dll$")
    message(FATAL_ERROR "${DLL} imports ${library}, which is not a system DLL")
  endif()
endforeach()
list(LENGTH exports count)
message(STATUS "${DLL}: ${count} exports, imports ${imports}")
