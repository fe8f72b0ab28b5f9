# An error injected into the built voxt's system calls with strace, each
# faulted run followed by two clean runs: a sample of the positions here; the
# whole sweep is tests/strace_sweep.py PATH/TO/voxt (every position, every
# error). Skipped (77) where strace is missing or cannot trace, and in a
# sanitizer build, whose run time makes system calls of its own (an error
# injected into its mmap hangs it).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  if(VOXT_SANITIZE)
    set(voxt_strace_skip --skip "a sanitizer build: its run time's own system calls")
  endif()
  add_test(NAME strace_sweep
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/strace_sweep.py $<TARGET_FILE:voxt>
            --sample 3 --jobs 4 ${voxt_strace_skip})
  set_tests_properties(strace_sweep PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()
