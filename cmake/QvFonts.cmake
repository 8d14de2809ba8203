# Stages the program's font files under the names it uses into <build>/resources/fonts/,
# from free Debian font packages (no font file is kept in the repository). The folder is
# one of the program's resource search paths (QV_STAGED_RESOURCE_DIR).
#
#   program name         file from                            package
#   fonts/Yuanti.ttf     wqy-microhei.ttc (Latin+CJK+kana+Hangul) fonts-wqy-microhei
#   fonts/stxingka.ttf   gkai00mp.ttf (AR PL KaitiM GB)        fonts-arphic-gkai00mp
#   fonts/hwxingwei.ttf  gkai00mp.ttf (AR PL KaitiM GB)        fonts-arphic-gkai00mp
#   fonts/stliti.ttf     gbsn00lp.ttf (AR PL SungtiL GB)       fonts-arphic-gbsn00lp
#   fonts/arial.ttf      DejaVuSans.ttf                        fonts-dejavu-core
#
# The typed-text dialog opens fonts by file name at face index 0. Yuanti is the default of
# that dialog and the face of the labels, so it must draw Latin letters and digits as well
# as CJK: WenQuanYi Micro Hei (Droid Sans Fallback's CJK with Droid Sans' Latin) is a
# collection whose first face is that font. The others are plain ".ttf" files.
set(QV_STAGED_RESOURCE_DIR "${PROJECT_BINARY_DIR}/resources")
set(_qv_fonts
  "Yuanti.ttf|wqy-microhei.ttc|fonts-wqy-microhei"
  "stxingka.ttf|gkai00mp.ttf|fonts-arphic-gkai00mp"
  "hwxingwei.ttf|gkai00mp.ttf|fonts-arphic-gkai00mp"
  "stliti.ttf|gbsn00lp.ttf|fonts-arphic-gbsn00lp"
  "arial.ttf|DejaVuSans.ttf|fonts-dejavu-core")
file(MAKE_DIRECTORY "${QV_STAGED_RESOURCE_DIR}/fonts")
foreach(entry IN LISTS _qv_fonts)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 target_name)
  list(GET parts 1 source_name)
  list(GET parts 2 package)
  unset(_qv_font_file CACHE)
  find_file(_qv_font_file "${source_name}" NO_DEFAULT_PATH
    PATHS /usr/share/fonts/truetype /usr/share/fonts/truetype/wqy /usr/share/fonts/truetype/arphic
          /usr/share/fonts/truetype/arphic-gkai00mp /usr/share/fonts/truetype/arphic-gbsn00lp
          /usr/share/fonts/truetype/dejavu)
  if(NOT _qv_font_file)
    message(FATAL_ERROR "font ${source_name} for fonts/${target_name} is missing: install the Debian package ${package} (scripts/install-deps)")
  endif()
  file(CREATE_LINK "${_qv_font_file}" "${QV_STAGED_RESOURCE_DIR}/fonts/${target_name}" SYMBOLIC COPY_ON_ERROR)
  unset(_qv_font_file CACHE)
endforeach()
