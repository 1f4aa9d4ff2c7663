cmake_minimum_required(VERSION 3.25)
# Installs the build into a fresh staging tree (DESTDIR) under an unusual prefix and checks the
# result as a user's desktop would see it: a valid desktop entry that starts the installed
# program, the themed icon, the assets, and the installed program's own self-test passing
# from there. Run as: cmake -DBUILD=<build dir> -DSTAGE=<empty folder> -P this file.
set(prefix /opt/quillon-check)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})

function(must_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(ENV{DESTDIR} ${STAGE})
must_run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
unset(ENV{DESTDIR})
set(root ${STAGE}${prefix})

# Nothing may land outside the prefix.
file(GLOB top RELATIVE ${STAGE} ${STAGE}/*)
if(NOT top STREQUAL "opt")
  message(FATAL_ERROR "installed outside the prefix: ${top}")
endif()

set(entry ${root}/share/applications/com.quillon.app.desktop)
must_run(desktop-file-validate ${entry})
if(NOT output STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate warns:\n${output}")
endif()
file(STRINGS ${entry} lines ENCODING UTF-8)
foreach(expected "Name=Quillon" "Exec=${prefix}/bin/quillon" "Icon=com.quillon.app" "StartupWMClass=Quillon")
  if(NOT expected IN_LIST lines)
    message(FATAL_ERROR "the desktop entry lacks \"${expected}\":\n${lines}")
  endif()
endforeach()
set(chineseComment FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^Comment=.*听写|^Comment=.*语音")
    set(chineseComment TRUE)
  endif()
endforeach()
if(NOT chineseComment)
  message(FATAL_ERROR "the desktop entry has no Chinese comment")
endif()

set(icon ${root}/share/icons/hicolor/scalable/apps/com.quillon.app.svg)
file(READ ${icon} svg)
if(NOT svg MATCHES "<svg[^>]*viewBox=\"0 0 128 128\"" OR NOT svg MATCHES "#55A832")
  message(FATAL_ERROR "the themed icon is not the brand mark: ${icon}")
endif()

foreach(asset Info.json assets/prompts/zh-standard.txt assets/onboarding-content.json assets/industry-packs.json)
  if(NOT EXISTS ${root}/share/quillon/${asset})
    message(FATAL_ERROR "missing installed data: share/quillon/${asset}")
  endif()
endforeach()

# No Info.json beside the installed binary: the self-test's identity checks pass only if the
# program found its installed data under share/quillon.
if(EXISTS ${root}/bin/Info.json)
  message(FATAL_ERROR "Info.json was installed beside the binary")
endif()
set(home ${STAGE}/home)
file(MAKE_DIRECTORY ${home})
must_run(${CMAKE_COMMAND} -E env HOME=${home} XDG_DATA_HOME=${home}/data XDG_CONFIG_HOME=${home}/config
         ${root}/bin/quillon --public-beta-self-test)
if(NOT output MATCHES "PASS: public beta identity" OR output MATCHES "FAIL")
  message(FATAL_ERROR "the installed self-test did not pass:\n${output}")
endif()
file(REMOVE_RECURSE ${STAGE})
