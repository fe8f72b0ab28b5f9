# libFuzzer targets, one per tests/fuzz/<name>_fuzz.cc, each with its seed
# corpus in tests/fuzz/corpus/<name>/. Run them with tools/fuzz.sh.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VOXT_FUZZ needs clang: configure with CXX=clang++")
endif()

# The sanitizers abort on the first finding, so the fuzzer sees every one.
set(VOXT_FUZZ_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)

# The whole library is instrumented for coverage; the programs that link it
# need the sanitizer run time too.
target_compile_options(voxt_lib PRIVATE -fsanitize=fuzzer-no-link ${VOXT_FUZZ_SANITIZE})
target_link_options(voxt_lib INTERFACE -fsanitize=address,undefined)
target_compile_options(voxt_testing PRIVATE -fsanitize=fuzzer-no-link ${VOXT_FUZZ_SANITIZE})

set(VOXT_FUZZ_TARGETS "")
foreach(name catalogue_fuzz command_fuzz format_fuzz index_line_fuzz init_fuzz own_files_fuzz
             parameter_fuzz proc_files_fuzz scan_fuzz)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}.cc)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${VOXT_FUZZ_SANITIZE})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE voxt_testing voxt_lib)
  list(APPEND VOXT_FUZZ_TARGETS ${name})
endforeach()
add_custom_target(fuzz DEPENDS ${VOXT_FUZZ_TARGETS})
