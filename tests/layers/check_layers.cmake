cmake_minimum_required(VERSION 3.20)
# Reads every source file and fails when an include runs against the layers:
#   deltarun -> zop -> console -> platform;  deltabuild -> zop -> platform;
#   replace -> platform.
# A folder may include itself and the folders listed for it, nothing else,
# and no folder but platform/ includes an operating-system header.
# platform/ has a room for each program (patch/, builder/, release/) beside
# what they share: a room includes only itself and the shared files, the
# shared files include no room, and each program reaches only its own room.
# Usage: cmake -DSOURCE_DIR=... -P check_layers.cmake
set(may_include_platform platform)
set(may_include_console console platform)
set(may_include_zop zop console platform)
set(may_include_deltarun deltarun zop console platform)
set(may_include_deltabuild deltabuild zop platform)
set(may_include_replace replace platform)
set(may_include_demo demo)
set(project_folders platform console zop deltarun deltabuild replace demo tests bench fuzz)
set(platform_rooms patch builder release)
set(rooms_of_console patch)
set(rooms_of_zop patch)
set(rooms_of_deltarun patch)
set(rooms_of_deltabuild builder)
set(rooms_of_replace release)
set(os_header_pattern
  "^(unistd|fcntl|signal|termios|poll|dirent|pwd|grp|spawn|dlfcn|pthread|windows|io|direct)\\.h$|^(sys|linux|asm)/")

set(faults "")
foreach(folder platform console zop deltarun deltabuild replace demo tests fuzz)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cc)
  foreach(source ${sources})
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" header "${line}")
      if(line MATCHES "<" AND header MATCHES "${os_header_pattern}" AND NOT folder STREQUAL "platform")
        list(APPEND faults "${source}: includes the system header <${header}>; only platform/ may")
      elseif(line MATCHES "\"" AND header MATCHES "^([a-z_]+)/")
        set(target ${CMAKE_MATCH_1})
        if(DEFINED may_include_${folder} AND target IN_LIST project_folders
           AND NOT target IN_LIST may_include_${folder})
          list(APPEND faults "${source}: includes ${header}, against the layers")
        endif()
        if(target STREQUAL "platform" AND header MATCHES "^platform/([a-z_]+)/")
          set(room ${CMAKE_MATCH_1})
          if(folder STREQUAL "platform")
            string(REGEX MATCH "^platform/([a-z_]+)/" in_room "${source}")
            if(NOT in_room OR NOT CMAKE_MATCH_1 STREQUAL room)
              list(APPEND faults "${source}: includes ${header}, another room of platform/")
            endif()
          elseif(DEFINED rooms_of_${folder} AND NOT room IN_LIST rooms_of_${folder})
            list(APPEND faults "${source}: includes ${header}, another program's room of platform/")
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "layers hold")
