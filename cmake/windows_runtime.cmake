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
