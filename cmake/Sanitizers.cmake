# MORVANEL_SANITIZE builds everything with AddressSanitizer (with leak checking)
# and UndefinedBehaviorSanitizer. Every report is fatal: the program stops at the
# first one, and a test whose program stops that way fails.
#
# MORVANEL_TEST_ENVIRONMENT holds the variables each test is run with, so that
# ctest applies the sanitizer settings and nothing else has to; it is empty in
# the normal build.

option(MORVANEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(MORVANEL_TEST_ENVIRONMENT "")
if(MORVANEL_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        message(FATAL_ERROR "MORVANEL_SANITIZE needs g++ or clang++")
    endif()
    set(morvanel_sanitize_flags
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${morvanel_sanitize_flags})
    add_link_options(${morvanel_sanitize_flags})

    # abort_on_error turns every report, a leak found at exit included, into
    # SIGABRT, which no test and no exit-status check can mistake for success.
    set(MORVANEL_SANITIZER_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/lsan.supp)
    set(MORVANEL_TEST_ENVIRONMENT
        "ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:detect_odr_violation=2"
        "UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1:report_error_type=1"
        "LSAN_OPTIONS=suppressions=${MORVANEL_SANITIZER_SUPPRESSIONS}:print_suppressions=0")
endif()
