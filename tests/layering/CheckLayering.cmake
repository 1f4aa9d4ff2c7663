# Fails when a file outside the places allowed to touch the desktop includes a desktop
# library or a concrete platform implementation. Run as: cmake -DSRC=<src dir> -P this file.
#
# Allowed to include them: platform/linux, platform/qt, any */widgets/ folder, main.cpp.
# Everyone else talks to the desktop through the ports in platform/.
set(forbidden
  "Q[A-Za-z]+" "qt[A-Za-z]*/"                      # Qt
  "X11/" "xcb/"                                    # X11
  "atspi/" "atk-bridge"                            # AT-SPI
  "libsecret/" "glib" "gio/"                       # libsecret and GLib
  "pulse/"                                         # PulseAudio
  "curl/"                                          # libcurl
  "boost/"                                         # Boost
  "platform/linux/" "platform/sim/" "platform/qt/" # concrete implementations
)
list(JOIN forbidden "|" alternatives)
set(pattern "^[ \t]*#[ \t]*include[ \t]*[<\"](${alternatives})")

get_filename_component(SRC "${SRC}" ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp ${SRC}/*.hpp)
set(violations "")
foreach(rel IN LISTS sources)
  if(rel MATCHES "^platform/(linux|qt)/" OR rel MATCHES "(^|/)widgets/" OR rel STREQUAL "main.cpp")
    continue()
  endif()
  file(STRINGS ${SRC}/${rel} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    # The simulated desktop is built from its own pieces.
    if(rel MATCHES "^platform/sim/" AND line MATCHES "[<\"]platform/sim/")
      continue()
    endif()
    if(line MATCHES "${pattern}")
      string(APPEND violations "  ${rel}: ${line}\n")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Desktop libraries or platform implementations included outside their layer:\n${violations}")
endif()
message(STATUS "layering: checked the includes of every file under ${SRC}")
