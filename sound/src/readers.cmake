# The sample and stream file readers (WAV, AIFF, Ogg Vorbis, media files on
# libavformat) and their tests.  Included by this folder's CMakeLists.txt.
# The media libraries are loaded on the first file that needs them
# (vexil_libav); the tests and benchmarks that call them themselves link them.
pkg_check_modules(AUDSYS_READERS REQUIRED IMPORTED_TARGET vorbisfile vorbis ogg)
pkg_check_modules(AUDSYS_LIBAV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)

target_sources(audsys PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_wav.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_aiff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_oggvorbis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_dshow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_mpeg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_mpeg_synthesis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_mpeg_layer2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_mpeg_layer3.cpp)
target_link_libraries(audsys PUBLIC PkgConfig::AUDSYS_READERS PRIVATE vexil_libav)

find_program(AUDSYS_SOX sox)
find_program(AUDSYS_OGGENC oggenc)
find_program(AUDSYS_OGGDEC oggdec)
vx_add_test(audsys_readers_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/readers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/readers_tools_test.cpp
  LIBS audsys_internal vexil_testing vexil_libav)
target_compile_definitions(audsys_readers_tests PRIVATE
  AUDSYS_SOX="${AUDSYS_SOX}" AUDSYS_OGGENC="${AUDSYS_OGGENC}" AUDSYS_OGGDEC="${AUDSYS_OGGDEC}")

pkg_check_modules(AUDSYS_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
vx_add_test(audsys_mpeg_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mpeg_test.cpp
  LIBS audsys_internal vexil_testing PkgConfig::AUDSYS_LIBAV PkgConfig::AUDSYS_MPG123)
find_program(AUDSYS_LAME lame)
find_program(AUDSYS_TWOLAME twolame)
target_compile_definitions(audsys_mpeg_tests PRIVATE AUDSYS_SOX="${AUDSYS_SOX}" AUDSYS_LAME="${AUDSYS_LAME}"
  AUDSYS_TWOLAME="${AUDSYS_TWOLAME}")

vx_add_benchmark(audsys_mpeg_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/mpeg_bench.cpp
  LIBS audsys_internal vexil_testing PkgConfig::AUDSYS_LIBAV PkgConfig::AUDSYS_MPG123)
# Its music: two minutes of a recording from a game's data package (the
# introduction theme of frozen-bubble-data), and two minutes of a second one
# from it (the one-player theme) for the layer III 128 kbit/s stereo row,
# encoded here when the package and the encoders are installed; the
# benchmark's rows say so when they are not.
set(AUDSYS_BENCH_RECORDING /usr/share/games/frozen-bubble/snd/introzik.ogg)
set(AUDSYS_BENCH_RECORDING_2 /usr/share/games/frozen-bubble/snd/frozen-mainzik-1p.ogg)
set(AUDSYS_BENCH_MUSIC "")
if(EXISTS ${AUDSYS_BENCH_RECORDING} AND EXISTS ${AUDSYS_BENCH_RECORDING_2} AND AUDSYS_SOX AND AUDSYS_LAME
   AND AUDSYS_TWOLAME)
  set(AUDSYS_BENCH_MUSIC ${CMAKE_CURRENT_BINARY_DIR}/mpeg_bench_music)
  set(music ${AUDSYS_BENCH_MUSIC})
  add_custom_command(OUTPUT ${music}/stereo.wav ${music}/mono.wav
    COMMAND ${CMAKE_COMMAND} -E make_directory ${music}
    COMMAND ${AUDSYS_SOX} ${AUDSYS_BENCH_RECORDING} -r 44100 -b 16 ${music}/stereo.wav trim 0 120
    COMMAND ${AUDSYS_SOX} ${music}/stereo.wav ${music}/mono.wav remix -
    DEPENDS ${AUDSYS_BENCH_RECORDING}
    COMMENT "Music for the MPEG benchmark")
  add_custom_command(OUTPUT ${music}/l3_128_stereo_2.mp3
    COMMAND ${CMAKE_COMMAND} -E make_directory ${music}
    COMMAND ${AUDSYS_SOX} ${AUDSYS_BENCH_RECORDING_2} -r 44100 -b 16 ${music}/stereo_2.wav trim 0 120
    COMMAND ${AUDSYS_LAME} --quiet --cbr -b 128 ${music}/stereo_2.wav ${music}/l3_128_stereo_2.mp3
    DEPENDS ${AUDSYS_BENCH_RECORDING_2}
    COMMENT "Music for the MPEG benchmark: the second recording")
  set(music_files ${music}/l3_128_stereo_2.mp3)
  foreach(channels stereo mono)
    foreach(kbps 128 320)
      set(out ${music}/l3_${kbps}_${channels}.mp3)
      add_custom_command(OUTPUT ${out}
        COMMAND ${AUDSYS_LAME} --quiet --cbr -b ${kbps} ${music}/${channels}.wav ${out}
        DEPENDS ${music}/${channels}.wav)
      list(APPEND music_files ${out})
    endforeach()
  endforeach()
  foreach(kbps 192 320)
    set(out ${music}/l2_${kbps}_stereo.mp2)
    add_custom_command(OUTPUT ${out}
      COMMAND ${AUDSYS_TWOLAME} --quiet -b ${kbps} ${music}/stereo.wav ${out}
      DEPENDS ${music}/stereo.wav)
    list(APPEND music_files ${out})
  endforeach()
  add_custom_target(audsys_mpeg_bench_music DEPENDS ${music_files})
  add_dependencies(audsys_mpeg_bench audsys_mpeg_bench_music)
endif()
target_compile_definitions(audsys_mpeg_bench PRIVATE AUDSYS_BENCH_MUSIC="${AUDSYS_BENCH_MUSIC}")

# The MPEG decoder's inner loops (synthesis, transforms) gain from the full
# vectoriser.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/format_mpeg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_mpeg_synthesis.cpp ${CMAKE_CURRENT_LIST_DIR}/format_mpeg_layer2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_mpeg_layer3.cpp PROPERTIES COMPILE_OPTIONS "-O3")
