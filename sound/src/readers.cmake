# The sample and stream file readers (WAV, AIFF, Ogg Vorbis, media files on
# libavformat) and their tests.  Included by this folder's CMakeLists.txt.
pkg_check_modules(AUDSYS_READERS REQUIRED IMPORTED_TARGET
  vorbisfile vorbis ogg libavformat libavcodec libavutil libswresample)

target_sources(audsys PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_wav.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_aiff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_oggvorbis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_dshow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_mpeg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_mpeg_layer3.cpp)
target_link_libraries(audsys PUBLIC PkgConfig::AUDSYS_READERS)

find_program(AUDSYS_SOX sox)
find_program(AUDSYS_OGGENC oggenc)
find_program(AUDSYS_OGGDEC oggdec)
vx_add_test(audsys_readers_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/readers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/readers_tools_test.cpp
  LIBS audsys_internal vexil_testing)
target_compile_definitions(audsys_readers_tests PRIVATE
  AUDSYS_SOX="${AUDSYS_SOX}" AUDSYS_OGGENC="${AUDSYS_OGGENC}" AUDSYS_OGGDEC="${AUDSYS_OGGDEC}")

pkg_check_modules(AUDSYS_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
vx_add_test(audsys_mpeg_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mpeg_test.cpp
  LIBS audsys_internal vexil_testing PkgConfig::AUDSYS_READERS PkgConfig::AUDSYS_MPG123)
find_program(AUDSYS_LAME lame)
find_program(AUDSYS_TWOLAME twolame)
target_compile_definitions(audsys_mpeg_tests PRIVATE AUDSYS_SOX="${AUDSYS_SOX}" AUDSYS_LAME="${AUDSYS_LAME}"
  AUDSYS_TWOLAME="${AUDSYS_TWOLAME}")

vx_add_benchmark(audsys_mpeg_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mpeg_bench.cpp
  LIBS audsys_internal vexil_testing PkgConfig::AUDSYS_READERS)
target_compile_definitions(audsys_mpeg_bench PRIVATE AUDSYS_SOX="${AUDSYS_SOX}")
