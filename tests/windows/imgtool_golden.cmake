# pixtrim-imgtool.exe under wine against libjpeg-turbo's native cjpeg and the
# native pixtrim-imgtool: the encoder's bytes equal cjpeg's, and decode,
# halve, info and recompress give the same bytes and lines on both sides.
#
# cmake -DWINE=... -DWIN_TOOL=... -DHOST_TOOL=... -DCJPEG=... -DTESTDATA=...
#       -DWORK=... -P imgtool_golden.cmake
set(passed 0)
set(failed 0)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/win" "${WORK}/host")

# run(OUT_VAR program args...): runs, fails the script on a non-zero exit.
function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${text}${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Both tools with the same arguments; FILE arguments are given as
# @NAME and become WORK/win/NAME and WORK/host/NAME.
function(both out_win out_host)
  set(win_args)
  set(host_args)
  foreach(a IN LISTS ARGN)
    if(a MATCHES "^@(.*)")
      list(APPEND win_args "Z:${WORK}/win/${CMAKE_MATCH_1}")
      list(APPEND host_args "${WORK}/host/${CMAKE_MATCH_1}")
    else()
      list(APPEND win_args "${a}")
      list(APPEND host_args "${a}")
    endif()
  endforeach()
  run(w ${WINE} ${WIN_TOOL} ${win_args})
  run(h ${HOST_TOOL} ${host_args})
  string(REPLACE "\r\n" "\n" w "${w}")
  set(${out_win} "${w}" PARENT_SCOPE)
  set(${out_host} "${h}" PARENT_SCOPE)
endfunction()

function(verdict ok what)
  if(ok)
    math(EXPR n "${passed} + 1")
    set(passed ${n} PARENT_SCOPE)
    message("PASS   ${what}")
  else()
    math(EXPR n "${failed} + 1")
    set(failed ${n} PARENT_SCOPE)
    message("FAIL!  ${what}")
  endif()
endfunction()

function(same_files a b result)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${a}" "${b}" RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# A picture whose header names no density, so cjpeg writes JFIF's default
# as the encoder does.
set(photo "${TESTDATA}/bmpsuite/g/pal8-0.bmp")
foreach(side win host)
  file(COPY_FILE "${photo}" "${WORK}/${side}/photo.bmp")
endforeach()
both(w h decode @photo.bmp @photo.raw)

# Encoder bytes against cjpeg on the same picture.
foreach(q 1 50 75 95 100)
  run(ignored ${WINE} ${WIN_TOOL} encode "Z:${WORK}/win/photo.raw" "Z:${WORK}/win/q${q}.jpg" ${q})
  run(ignored ${CJPEG} -quality ${q} -baseline -outfile "${WORK}/cjpeg_q${q}.jpg" "${photo}")
  same_files("${WORK}/win/q${q}.jpg" "${WORK}/cjpeg_q${q}.jpg" same)
  verdict(${same} "encode quality ${q} equals cjpeg")
endforeach()
run(ignored ${WINE} ${WIN_TOOL} encode "Z:${WORK}/win/photo.raw" "Z:${WORK}/win/p75.jpg" 75 --progressive)
run(ignored ${CJPEG} -quality 75 -baseline -progressive -outfile "${WORK}/cjpeg_p75.jpg" "${photo}")
same_files("${WORK}/win/p75.jpg" "${WORK}/cjpeg_p75.jpg" same)
verdict(${same} "encode progressive quality 75 equals cjpeg")

# Decode, halve and info: the same on both sides.
foreach(pair "q75.jpg;${WORK}/win/q75.jpg" "p75.jpg;${WORK}/win/p75.jpg"
        "basn6a08.png;${TESTDATA}/pngsuite/basn6a08.png"
        "basn3p08.png;${TESTDATA}/pngsuite/basn3p08.png"
        "pal8rle.bmp;${TESTDATA}/bmpsuite/g/pal8rle.bmp"
        "rgb32bf.bmp;${TESTDATA}/bmpsuite/g/rgb32bf.bmp")
  list(GET pair 0 name)
  list(GET pair 1 source)
  foreach(side win host)
    file(COPY_FILE "${source}" "${WORK}/${side}/in_${name}")
  endforeach()
  both(w h decode @in_${name} @${name}.raw)
  same_files("${WORK}/win/${name}.raw" "${WORK}/host/${name}.raw" same)
  verdict(${same} "decode ${name} as on Linux")
endforeach()
both(w h halve @photo.raw @half.raw)
same_files("${WORK}/win/half.raw" "${WORK}/host/half.raw" same)
verdict(${same} "halve as on Linux")
both(w h info @in_p75.jpg)
if(w STREQUAL h AND w MATCHES "127x64 progressive=1")
  verdict(TRUE "info as on Linux")
else()
  verdict(FALSE "info as on Linux: [${w}] against [${h}]")
endif()

# The one-file job on a name with umlauts: a BMP converted, with the same
# report and the same file on both sides.
set(name "Grüße aus Köln")
foreach(side win host)
  file(COPY_FILE "${TESTDATA}/bmpsuite/g/rgb24.bmp" "${WORK}/${side}/${name}.bmp")
  # The suites may lie read-only; a read-only file is not replaced on Windows.
  file(CHMOD "${WORK}/${side}/${name}.bmp" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
both(w h recompress "@${name}.bmp" 25)
same_files("${WORK}/win/${name}.jpg" "${WORK}/host/${name}.jpg" same)
if(same AND w STREQUAL h AND w MATCHES "^outcome: replaced" AND NOT EXISTS "${WORK}/win/${name}.bmp")
  verdict(TRUE "recompress as on Linux")
else()
  verdict(FALSE "recompress as on Linux: [${w}] against [${h}]")
endif()

message("${passed} passed, ${failed} failed")
if(failed GREATER 0)
  message(FATAL_ERROR "imgtool checks failed")
endif()
