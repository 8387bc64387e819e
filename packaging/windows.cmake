# The Windows folder: `cmake --install` of a build made with
# cmake/mingw-w64-x86_64.cmake puts into its prefix (scripts/windows uses
# Morvanel-1.00-win64/) everything Morvanel.exe needs to run on a Windows
# machine with nothing else installed:
#
#   Morvanel.exe                     the program, with its icon and version record
#   Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll
#   libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
#                                    the mingw-w64 runtime that Qt and the program use
#   qt.conf                          makes plugins/ here Qt's plugin folder (without it, Qt
#                                    would look for one beside this folder)
#   plugins/platforms/qwindows.dll   the windows platform plugin
#   plugins/styles/qwindowsvistastyle.dll
#   COPYRIGHT.txt                    Morvanel's own copyright
#   LICENSES/                        the licences of Qt and of the mingw-w64 runtime
#
# MORVANEL_QT_LICENSES names the folder with Qt's licence texts (scripts/windows
# puts them into the Qt folder it prepares, as licenses/).

set(MORVANEL_QT_LICENSES "${MORVANEL_QT_MINGW}/licenses" CACHE PATH
    "Qt's licence texts, shipped in the Windows folder under LICENSES/Qt")

install(TARGETS morvanel RUNTIME DESTINATION .)

set(morvanel_qt_modules Core Gui Widgets)
foreach(module IN LISTS morvanel_qt_modules)
    install(FILES $<TARGET_FILE:Qt6::${module}> DESTINATION .)
endforeach()

install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION plugins/platforms)
if(TARGET Qt6::QWindowsVistaStylePlugin)
    install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION plugins/styles)
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/windows/qt.conf DESTINATION .)

# The compiler knows where its own runtime DLLs are. Debian ships them with
# their debugging information (libstdc++ is 23 MB so), which is stripped here.
set(morvanel_runtime_dlls libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
foreach(dll IN LISTS morvanel_runtime_dlls)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is "
                            "(it said '${dll_path}')")
    endif()
    install(FILES ${dll_path} DESTINATION .)
endforeach()
if(CMAKE_STRIP)
    install(CODE "
        foreach(dll ${morvanel_runtime_dlls})
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dll}\"
                            COMMAND_ERROR_IS_FATAL ANY)
        endforeach()")
endif()

install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION . RENAME COPYRIGHT.txt)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/LICENSES-README.txt.in
               ${CMAKE_CURRENT_BINARY_DIR}/LICENSES-README.txt @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSES-README.txt
        DESTINATION LICENSES RENAME README.txt)
if(IS_DIRECTORY "${MORVANEL_QT_LICENSES}")
    install(DIRECTORY "${MORVANEL_QT_LICENSES}/" DESTINATION LICENSES/Qt)
else()
    # Qt's DLLs may not be passed on without its licence: refuse to make the folder.
    install(CODE "message(FATAL_ERROR \"Qt's licence texts are not in '${MORVANEL_QT_LICENSES}' \"
                  \"(set MORVANEL_QT_LICENSES, or let scripts/windows prepare Qt)\")")
endif()
# The runtime's licences, as Debian's packages of those compilers state them.
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright
        DESTINATION LICENSES/mingw-w64-runtime RENAME gcc-runtime.txt)
install(FILES /usr/share/doc/mingw-w64-common/copyright
        DESTINATION LICENSES/mingw-w64-runtime RENAME mingw-w64-winpthreads.txt)
install(FILES /usr/share/common-licenses/GPL-3
        DESTINATION LICENSES/mingw-w64-runtime RENAME GPL-3.txt)
