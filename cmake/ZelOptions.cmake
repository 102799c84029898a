# Build options shared by every target of the project.
option(ZEL_BUILD_TESTS "Build the unit and integration tests" ON)
option(ZEL_BUILD_BENCH "Build the Google Benchmark programs" OFF)
option(ZEL_BUILD_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(ZEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

if(ZEL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

if(ZEL_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ZEL_BUILD_FUZZ needs clang (CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Warnings as errors on the project's own code; third-party headers come in as
# system includes through their imported targets.
function(zel_target target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
