# End-to-end runs of the built voxt_uti in scratch directories.
add_test(NAME uti_end_to_end
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/uti_test.sh $<TARGET_FILE:voxt_uti>)
