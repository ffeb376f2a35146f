# Checks every #include of the system code against what it may include: the C++ standard
# library, the platform's public headers (platform/NAME.h, directly in platform/) and the headers
# of the system folders. An allow-list, so that a header nobody thought of is refused too.
#   cmake -DTOP=SOURCE_FOLDER [-DFILES=FILE;...] -P include_check.cmake
# FILES defaults to every .h and .cpp of the system folders. Fails naming each refused include.

cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED TOP)
  message(FATAL_ERROR "include check: -DTOP=SOURCE_FOLDER is needed")
endif()

set(system_folders state res settings monitor spool render print app)

# The C++20 standard library's own headers.
set(standard_headers
  algorithm any array atomic barrier bit bitset charconv chrono compare complex concepts
  condition_variable coroutine deque exception execution filesystem format forward_list fstream
  functional future initializer_list iomanip ios iosfwd iostream istream iterator latch limits
  list locale map memory memory_resource mutex new numbers numeric optional ostream queue random
  ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream
  stack stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
  type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
  version)
# Of the C library's headers, those of types, limits, characters, strings, formatting and
# arithmetic: the system formats its texts with <cstdio> (snprintf, the entry's messages on
# standard error) and copies bytes with <cstring>. The others hold what is the platform's in
# this program: signals (<csignal>), the environment and exit (<cstdlib>), errno, clocks,
# locales and jumps; through them glibc also declares POSIX calls such as ::kill and ::setenv.
list(APPEND standard_headers
  cassert cctype cfloat cinttypes climits cmath cstddef cstdint cstdio cstring)

if(NOT DEFINED FILES)
  set(FILES)
  foreach(folder ${system_folders})
    file(GLOB folder_files ${TOP}/${folder}/*.h ${TOP}/${folder}/*.cpp)
    list(APPEND FILES ${folder_files})
  endforeach()
endif()

list(JOIN system_folders "|" folder_pattern)
set(refused)
foreach(source ${FILES})
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" named "${line}")
    if(named MATCHES "^(<[^>]*>|\"[^\"]*\")")
      set(named "${CMAKE_MATCH_1}")
    endif()
    set(allowed FALSE)
    if(named MATCHES "^<([^>]+)>$")
      if(CMAKE_MATCH_1 IN_LIST standard_headers)
        set(allowed TRUE)
      endif()
    elseif(named MATCHES "^\"(platform/[^/]+\\.h)\"$" OR
           named MATCHES "^\"((${folder_pattern})/[^\"]+\\.h)\"$")
      if(EXISTS ${TOP}/${CMAKE_MATCH_1})
        set(allowed TRUE)
      endif()
    endif()
    if(NOT allowed)
      file(RELATIVE_PATH shown ${TOP} ${source})
      list(APPEND refused "  ${shown} includes ${named}")
    endif()
  endforeach()
endforeach()

if(refused)
  list(JOIN refused "\n" refused)
  message(FATAL_ERROR "system code includes only the C++ standard library, the platform's "
    "public headers (platform/NAME.h) and its own folders' headers:\n${refused}")
endif()
list(LENGTH FILES checked)
message(STATUS "include check: ${checked} files, every include allowed")
