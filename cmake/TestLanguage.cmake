# The program speaks the user's language (app/language.h), so a test that
# compares its texts with English ones would fail on a machine set to another
# language. morvanel_pin_test_language() makes every test of the calling
# directory, those added after the call too, run in the C.UTF-8 locale with no
# LANGUAGE, as gettext programs read it: English. A test of other languages sets
# its own.

function(morvanel_pin_test_languages_now)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                     LC_ALL=set:C.UTF-8 LANGUAGE=unset: LC_MESSAGES=unset: LANG=unset:)
    endforeach()
endfunction()

macro(morvanel_pin_test_language)
    cmake_language(DEFER CALL morvanel_pin_test_languages_now)
endmacro()
