# Windows resources for a program: the icon (16 x 16 and 32 x 32 in 256
# colours), version information (Velmora, Pixtrim, the project's version) and
# the application manifest (system dpi aware, common controls 6); and the
# named mutexes the setup looks for while the program runs
# (packaging/windows/running_mark.cpp).
set(PIXTRIM_RC_DIR ${CMAKE_SOURCE_DIR}/packaging/windows)

function(pixtrim_windows_resources target description)
  set(PIXTRIM_RC_NAME ${target})
  set(PIXTRIM_RC_FILE ${target}.exe)
  set(PIXTRIM_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PIXTRIM_RC_DIR}/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc} ${PIXTRIM_RC_DIR}/running_mark.cpp)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
    "${PIXTRIM_RC_DIR}/pixtrim.ico;${PIXTRIM_RC_DIR}/pixtrim.manifest")
endfunction()
