# Stands in for a resource test whose interpreter was not found at configure
# time, so that the test fails with a hint instead of silently disappearing.
# Usage: cmake -DMESSAGE=<text> -P missing_tool.cmake
message(FATAL_ERROR "${MESSAGE}")
