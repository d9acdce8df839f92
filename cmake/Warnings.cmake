# Our own code builds warning-clean with these; third-party headers come in as system headers.
function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local -Wno-missing-field-initializers)
endfunction()

# A test program or its support library: the warnings, and -O1 in the optimised build. A test
# checks what the code does, not how fast: at -O1 its code (GoogleTest's macros, Boost.Asio's
# coroutines) is generated in about three quarters of the time -O2 takes, while the libraries
# under test, and the benchmarks, keep -O2.
function(qv_test_code target)
  qv_warnings(${target})
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()

# One library per folder from every .cpp under it (tests and benches live elsewhere).
function(qv_folder_library folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(qv_${folder} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(qv_${folder} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(qv_${folder} ${scope} ${CMAKE_SOURCE_DIR})
  if(sources)
    qv_warnings(qv_${folder})
  endif()
endfunction()
