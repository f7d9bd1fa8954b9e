# Windows resources for a program: the icon (16 x 16 and 32 x 32 in 256
# colours), version information (Velmora, Pixtrim, the project's version) and
# the application manifest (system dpi aware, common controls 6).
set(PIXTRIM_RC_DIR ${CMAKE_SOURCE_DIR}/packaging/windows)

function(pixtrim_windows_resources target description)
  set(PIXTRIM_RC_NAME ${target})
  set(PIXTRIM_RC_FILE ${target}.exe)
  set(PIXTRIM_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PIXTRIM_RC_DIR}/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
    "${PIXTRIM_RC_DIR}/pixtrim.ico;${PIXTRIM_RC_DIR}/pixtrim.manifest")
endfunction()
