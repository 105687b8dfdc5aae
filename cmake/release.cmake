# What a release ships, in one place: its number and the libraries with their own versions.
# A library's version (major.minor) is also the version of its type library, which clients bind
# to, and its ProgID is also the error source of its class: the IDL, the registration table and the
# class take both from here (build/identity/<library>_identity.h). The release number is the third
# field of every shipped file's version, so that a file tells which release it came from: release 1
# ships QPZuvOdioadFile 6.1.1.0, QPGetUploadedFile 5.0.1.0 and QPUploadForm 1.0.1.0.
set(RELEASE_NUMBER 1)
set(SHIPPED_LIBRARIES QPZuvOdioadFile QPGetUploadedFile QPUploadForm)
set(QPZuvOdioadFile_VERSION 6.1)
set(QPZuvOdioadFile_PROGID QPZUVOdioadFile.UploadFile)
set(QPZuvOdioadFile_DESCRIPTION "File upload receiver for Active Server Pages")
set(QPGetUploadedFile_VERSION 5.0)
set(QPGetUploadedFile_PROGID QPGetUploadFile.GetUploadedFile)
set(QPGetUploadedFile_DESCRIPTION "Store for uploaded files, with transaction votes")
set(QPUploadForm_VERSION 1.0)
set(QPUploadForm_PROGID QPUploadForm.Form)
set(QPUploadForm_DESCRIPTION "Forms with several files, whole fields and large bodies for Active Server Pages")

# Each library's version and ProgID for its IDL and its C++, in build/identity/<library>_identity.h.
set(IDENTITY_DIR ${CMAKE_BINARY_DIR}/identity)
foreach(LIBRARY ${SHIPPED_LIBRARIES})
  set(VERSION ${${LIBRARY}_VERSION})
  string(REPLACE "." ";" parts ${VERSION})
  list(GET parts 0 VERSION_MAJOR)
  list(GET parts 1 VERSION_MINOR)
  set(PROGID ${${LIBRARY}_PROGID})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/identity.h.in ${IDENTITY_DIR}/${LIBRARY}_identity.h @ONLY)
endforeach()

function(shipped_file_version library out)
  set(${out} ${${library}_VERSION}.${RELEASE_NUMBER}.0 PARENT_SCOPE)
endfunction()

# Gives each shipped library that this tree builds its version resource, and writes release.txt
# (the release number, each library's file version and ProgID, and those not built) for
# ./dev package and the test of the installed package.
function(add_release_files)
  set(manifest "release ${RELEASE_NUMBER}\n")
  foreach(library ${SHIPPED_LIBRARIES})
    if(NOT TARGET ${library})
      message(STATUS "${library} is listed in cmake/release.cmake but not built")
      string(APPEND manifest "missing ${library}\n")
      continue()
    endif()
    shipped_file_version(${library} version)
    string(REPLACE "." "," VERSION_FIELDS ${version})
    set(VERSION_TEXT ${version})
    set(LIBRARY ${library})
    set(DESCRIPTION ${${library}_DESCRIPTION})
    set(resource ${CMAKE_BINARY_DIR}/version/${library}_version.rc)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${resource} @ONLY)
    target_sources(${library} PRIVATE ${resource})
    string(APPEND manifest "library ${library} ${version} ${${library}_PROGID}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/release.txt ${manifest})
endfunction()
