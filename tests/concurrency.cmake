# Runs of the built voxt at the same time: the run lock VOXT.LCK.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME concurrency_voxt
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/concurrency_test.py $<TARGET_FILE:voxt>)
  set_tests_properties(concurrency_voxt PROPERTIES TIMEOUT 300)
endif()
