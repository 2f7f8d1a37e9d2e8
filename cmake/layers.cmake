# Run at build time: fails when the program's folders do not keep to their
# layers. Each folder belongs to one library and stands on a floor; a
# folder includes its own headers and those of the folders on the floors
# below its own, a folder of the core no folder of the gui, and a source of
# the core no header that is built into the gui alone (a widget header
# compiles there when it names no Qt Widgets header itself, and would only
# fail at the link).
#
# ROOT: the program's source folder. FOLDERS: "name:library:floor" for every
# folder (library core or gui, floor 0 at the bottom). CORE_SOURCES and
# GUI_SOURCES: the sources of the two libraries. EXCEPTIONS: "source>header"
# for an include allowed against the floors, "source>library" for a source
# built into another library than its folder's. Lists are '|'-separated.
cmake_policy(VERSION 3.21)
foreach(list FOLDERS CORE_SOURCES GUI_SOURCES EXCEPTIONS)
    string(REPLACE "|" ";" ${list} "${${list}}")
endforeach()

set(folders "")
foreach(entry IN LISTS FOLDERS)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 library_${name})
    list(GET parts 2 floor_${name})
    list(APPEND folders ${name})
endforeach()

set(faults "")
set(used "")
foreach(library core gui)
    string(TOUPPER "${library}" upper)
    foreach(source IN LISTS ${upper}_SOURCES)
        if(NOT source MATCHES "\\.(h|cpp)$" OR NOT EXISTS "${source}")
            continue()
        endif()
        file(RELATIVE_PATH name "${ROOT}" "${source}")
        string(REGEX REPLACE "/.*$" "" folder "${name}")
        if(NOT folder IN_LIST folders OR NOT name MATCHES "/")
            list(APPEND faults "  ${name} lies in no folder of the table")
            continue()
        endif()
        if(NOT library_${folder} STREQUAL library)
            if("${name}>${library}" IN_LIST EXCEPTIONS)
                list(APPEND used "${name}>${library}")
            else()
                list(APPEND faults
                     "  ${name} is built into the ${library}, but ${folder}/ belongs to the ${library_${folder}}")
            endif()
        endif()
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
            string(REGEX REPLACE "/.*$" "" to "${header}")
            if(NOT header MATCHES "/" OR NOT to IN_LIST folders)
                continue()
            endif()
            if("${name}>${header}" IN_LIST EXCEPTIONS)
                list(APPEND used "${name}>${header}")
                continue()
            endif()
            if(library STREQUAL "core" AND "${ROOT}/${header}" IN_LIST GUI_SOURCES
               AND NOT "${ROOT}/${header}" IN_LIST CORE_SOURCES)
                list(APPEND faults "  ${name} includes ${header}, which is not part of the core")
            elseif(to STREQUAL folder)
                continue()
            elseif(library_${folder} STREQUAL "core" AND library_${to} STREQUAL "gui")
                list(APPEND faults "  ${name} includes ${header}, from ${to}/, a folder of the gui")
            elseif(NOT floor_${to} LESS floor_${folder})
                list(APPEND faults
                     "  ${name} includes ${header}, from ${to}/, which is not on a floor below ${folder}/")
            endif()
        endforeach()
    endforeach()
endforeach()
# An exception that nothing needs any more is taken out, so that the table
# says what is so.
foreach(exception IN LISTS EXCEPTIONS)
    if(NOT exception IN_LIST used)
        list(APPEND faults "  ${exception} is no longer needed: take it out of QUORVANE_LAYER_EXCEPTIONS")
    endif()
endforeach()
if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "The folders do not keep to their layers:\n${text}")
endif()
