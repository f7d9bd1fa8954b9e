# The Windows build with Qt: every program is built into one folder together
# with the DLLs it needs, so it runs there (under wine too) exactly as it does
# from the portable folder: Qt's DLLs, the windows platform plugin, the
# windowsvista style and the compiler's runtime (libstdc++, libgcc, winpthread).
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)

set(PIXTRIM_WINDOWS_BIN ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PIXTRIM_WINDOWS_BIN})

# The compiler's runtime DLLs, where the compiler itself finds them.
set(PIXTRIM_WINDOWS_RUNTIME_DLLS)
foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is")
  endif()
  list(APPEND PIXTRIM_WINDOWS_RUNTIME_DLLS ${path})
endforeach()

set(PIXTRIM_WINDOWS_QT_DLLS)
foreach(module IN ITEMS Core Gui Widgets Test)
  get_target_property(path Qt6::${module} IMPORTED_LOCATION_RELEASE)
  list(APPEND PIXTRIM_WINDOWS_QT_DLLS ${path})
endforeach()
set(qt_plugins ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS})
set(PIXTRIM_WINDOWS_QT_PLUGINS
  ${qt_plugins}/platforms/qwindows.dll ${qt_plugins}/styles/qwindowsvistastyle.dll)

file(COPY ${PIXTRIM_WINDOWS_RUNTIME_DLLS} ${PIXTRIM_WINDOWS_QT_DLLS} DESTINATION ${PIXTRIM_WINDOWS_BIN})
file(COPY ${qt_plugins}/platforms/qwindows.dll DESTINATION ${PIXTRIM_WINDOWS_BIN}/platforms)
file(COPY ${qt_plugins}/styles/qwindowsvistastyle.dll DESTINATION ${PIXTRIM_WINDOWS_BIN}/styles)

# Qt's German texts for its dialogs, as the portable folder has them
# (scripts/make-portable-windows.sh): a .qm is the same on every platform,
# so the build host's (Debian: qt6-translations-l10n) serves, found through
# qt.conf beside the programs. Without them Qt's dialogs stay English.
find_program(PIXTRIM_HOST_QTPATHS NAMES qtpaths6 qtpaths
  HINTS ${QT_HOST_PATH}/bin ${QT_HOST_PATH}/lib/qt6/bin NO_CMAKE_FIND_ROOT_PATH)
set(host_translations "")
if(PIXTRIM_HOST_QTPATHS)
  execute_process(COMMAND ${PIXTRIM_HOST_QTPATHS} --query QT_INSTALL_TRANSLATIONS
    OUTPUT_VARIABLE host_translations OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
file(WRITE ${PIXTRIM_WINDOWS_BIN}/qt.conf "[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n")
if(EXISTS "${host_translations}/qtbase_de.qm")
  file(COPY ${host_translations}/qtbase_de.qm DESTINATION ${PIXTRIM_WINDOWS_BIN}/translations)
else()
  message(WARNING "Qt's German texts (qtbase_de.qm, Debian: qt6-translations-l10n) not found: Qt's dialogs stay English")
endif()
