# The flags every target of the project builds with, as two interface libraries: the warnings,
# and the instrumentation of a sanitizer or fuzz build (ASan and UBSan) or of a fuzz coverage
# build. A target gets both from scrivonel_build_flags(), which the top CMakeLists.txt calls
# once all targets exist.
add_library(scrivonel_warnings INTERFACE)
target_compile_options(scrivonel_warnings INTERFACE -Wall -Wextra -Wshadow)

add_library(scrivonel_instrumentation INTERFACE)
if(SCRIVONEL_FUZZ AND SCRIVONEL_FUZZ_COVERAGE)
  target_compile_options(scrivonel_instrumentation INTERFACE
    -fprofile-instr-generate -fcoverage-mapping)
  target_link_options(scrivonel_instrumentation INTERFACE -fprofile-instr-generate)
elseif(SCRIVONEL_SANITIZE OR SCRIVONEL_FUZZ)
  target_compile_options(scrivonel_instrumentation INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(scrivonel_instrumentation INTERFACE -fsanitize=address,undefined)
endif()

# Links both into every target that compiles, in DIRECTORY and every folder below it, so that
# no program, library, test, probe, benchmark or fuzzer is built without them (custom targets
# and interface libraries compile nothing).
function(scrivonel_build_flags directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(UTILITY|INTERFACE_LIBRARY)$")
      target_link_libraries(${target} PRIVATE scrivonel_warnings scrivonel_instrumentation)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    scrivonel_build_flags(${subdirectory})
  endforeach()
endfunction()
