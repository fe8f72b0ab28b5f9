# The systemd units of the archive run pass systemd-analyze verify, on an
# instance named as voxt(1) says. Skipped (77) without systemd-analyze.
add_test(NAME systemd_units
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/units_test.sh $<TARGET_FILE:voxt>)
set_tests_properties(systemd_units PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
