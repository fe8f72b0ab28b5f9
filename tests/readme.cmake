# The README's trial of the programs, run as written: every command of its
# sessions must print what the README shows.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME readme_examples
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/readme_test.py $<TARGET_FILE_DIR:voxt>)
  set_tests_properties(readme_examples PROPERTIES TIMEOUT 120)
endif()
