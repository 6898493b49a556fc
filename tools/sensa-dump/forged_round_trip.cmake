# Forges a small Dual Pixel CR2, then checks that sensa-dump reports what the
# forge put in and writes exactly the forged samples of both frames.
# Variables: FORGE, DUMP (programs), WORK_DIR.

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(raw "${WORK_DIR}/forged.cr2")

execute_process(COMMAND "${FORGE}" cr2 "${raw}" --size 688x454 RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "twindle-forge failed: ${status}")
endif()
file(READ "${raw}.truth.json" truth)

execute_process(COMMAND "${DUMP}" info "${raw}" --frame 1 RESULT_VARIABLE status OUTPUT_VARIABLE info)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "sensa-dump info failed: ${status}\n${info}")
endif()

function(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(FATAL_ERROR "${what}: sensa-dump reports '${actual}', the forge wrote '${expected}'")
  endif()
endfunction()

foreach(pair make:make rawWidth:rawWidth rawHeight:rawHeight rawCount:frameCount bodySerial:bodySerial
             canonSpecularWhite:specularWhite canonNormalWhite:normalWhite)
  string(REPLACE ":" ";" keys "${pair}")
  list(GET keys 0 dumpKey)
  list(GET keys 1 truthKey)
  string(JSON actual GET "${info}" ${dumpKey})
  string(JSON expected GET "${truth}" ${truthKey})
  expect_equal(${dumpKey} "${actual}" "${expected}")
endforeach()
string(JSON model GET "${info}" model)
string(JSON truthModel GET "${truth}" model)
expect_equal(model "Canon ${model}" "${truthModel}")
foreach(edge left top)
  string(JSON actual GET "${info}" ${edge}Margin)
  string(JSON expected GET "${truth}" visibleArea ${edge})
  expect_equal(${edge}Margin "${actual}" "${expected}")
endforeach()
string(JSON decoder GET "${info}" decoderName)
expect_equal(decoderName "${decoder}" "lossless_jpeg_load_raw()")

foreach(frame 1 2)
  math(EXPR index "${frame} - 1")
  set(pgm "${WORK_DIR}/frame${frame}.pgm")
  execute_process(COMMAND "${DUMP}" raw "${raw}" --frame ${index} "${pgm}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "sensa-dump raw --frame ${index} failed: ${status}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${pgm}" "${raw}.frame${frame}.pgm"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "frame ${frame} differs from the forged samples")
  endif()
endforeach()

# Failures: a file that is not raw, and a frame the file does not have.
execute_process(COMMAND "${DUMP}" info "${raw}.truth.json" RESULT_VARIABLE status OUTPUT_VARIABLE info)
string(JSON code GET "${info}" error)
if(status EQUAL 0 OR NOT code EQUAL -2)
  message(FATAL_ERROR "a JSON file was not refused as unsupported: ${status}\n${info}")
endif()
execute_process(COMMAND "${DUMP}" raw "${raw}" --frame 2 "${WORK_DIR}/missing.pgm" RESULT_VARIABLE status
                ERROR_VARIABLE message)
if(status EQUAL 0 OR NOT message MATCHES "Request for nonexisting image number" OR EXISTS "${WORK_DIR}/missing.pgm")
  message(FATAL_ERROR "frame 2 of a two-frame file was not refused: ${status} ${message}")
endif()
