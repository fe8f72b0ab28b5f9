# Builds the Debian package from this build, checks it with lintian when
# lintian is installed, unpacks it into a scratch root and runs the installed
# programs from there. Skipped (77) without cpack or dpkg.
add_test(NAME package_end_to_end
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(package_end_to_end PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 600)
